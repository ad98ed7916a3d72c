// List-file entries from text handed out in pieces, the way FileGets reads a text file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/module_source.h"

namespace zirk {
namespace {

// Splits `text` as FileGets would: up to 128 characters, ending after a line end.
std::vector<std::string> FileGetsPieces(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        // One place of the piece size is kept for the terminating zero. The increment inside the
        // test below moves past the line end before the loop stops, so the newline stays in its
        // piece.
        while (end < text.size() && end - start < LIST_PIECE_SIZE - 1) {
            if (text[end++] == '\n') break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

// Every entry the text yields, and how the reading ended.
struct ReadResult {
    std::vector<std::string> names;
    // The first result that was not a name: the end of the list or an entry that is too long.
    ListEntry last;
};

ReadResult ReadAll(const std::string& text) {
    std::vector<std::string> pieces = FileGetsPieces(text);
    size_t next = 0;
    // The position is captured by reference, so each ReadListEntry call goes on where the one
    // before stopped. The copy includes the terminating zero, and false reports that no piece is
    // left.
    ListPieceReader reader = [&](char* buffer) {
        if (next == pieces.size()) return false;
        std::memcpy(buffer, pieces[next].c_str(), pieces[next].size() + 1);
        ++next;
        return true;
    };
    ReadResult result;
    char name[MODULE_NAME_SIZE];
    for (;;) {
        result.last = ReadListEntry(reader, name);
        // The buffer is read only after a NAME result. An entry that is too long ends the reading
        // just as the end of the list does.
        if (result.last != ListEntry::NAME) return result;
        result.names.push_back(name);
    }
}

struct ListCase {
    const char* what;
    std::string text;
    std::vector<std::string> names;
};

class ListEntryTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListEntryTest, YieldsTheNamesInFileOrder) {
    ReadResult result = ReadAll(GetParam().text);
    EXPECT_EQ(result.names, GetParam().names);
    // The names alone could match even if the reading had broken off at a later entry, so the
    // ending is checked too.
    EXPECT_EQ(result.last, ListEntry::END);
}

// This line is 312 characters long, so pieces of up to 128 split it into 128, 128 and 56. The last
// piece holds "tail.mod" without the semicolon, and would pass for a name if the comment were
// forgotten between pieces.
const std::string LONG_COMMENT = "; " + std::string(300, 'x') + " tail.mod\n";

// In the last case the first piece holds 100 blanks and 28 letters and the second the other 99, so
// the name has to be joined from both.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListEntryTest,
    ::testing::Values(
        ListCase{"blanks, a comment line, an empty line and a last line without line end",
                 "  song.mod   ; the first one\n; only a comment\n\nother",
                 {"song.mod", "other"}},
        ListCase{"CR LF lines", "a.mod\r\nb.s3m\r\n", {"a.mod", "b.s3m"}},
        ListCase{
            "a tab or a semicolon ends the name", "\ta.mod\tx\nb.mod;c.mod\n", {"a.mod", "b.mod"}},
        ListCase{"blank lines of spaces and tabs", " \t \n\t\n  \nz.mod\n", {"z.mod"}},
        ListCase{"only comments and empty lines", "; one\n\n   ; two\n", {}},
        ListCase{"an empty file", "", {}},
        ListCase{"the tail of a long comment line is not a name",
                 LONG_COMMENT + "next.mod\n",
                 {"next.mod"}},
        ListCase{"the rest of a long line after its name is ignored",
                 "keep.mod " + std::string(200, 'y') + "\nnext.mod",
                 {"keep.mod", "next.mod"}},
        ListCase{"leading blanks running past one piece",
                 std::string(200, ' ') + "far.mod\n",
                 {"far.mod"}},
        ListCase{
            "a name of 127 characters fits", std::string(127, 'n') + "\n", {std::string(127, 'n')}},
        ListCase{"a name of 127 characters after blanks, across pieces",
                 std::string(100, ' ') + std::string(127, 'n'),
                 {std::string(127, 'n')}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ListEntry, ANameLongerThanTheBufferIsRefusedNotCut) {
    // 128 characters are one more than fit. In the third text the name starts after 10 blanks, so
    // 118 letters arrive in the first piece and 12 in the second. The fourth yields a good name
    // before the refusal.
    for (const std::string& text : {std::string(128, 'n') + "\n", std::string(128, 'n'),
                                    std::string(10, ' ') + std::string(130, 'n') + " x\n",
                                    "ok.mod\n" + std::string(300, 'n')}) {
        ReadResult result = ReadAll(text);
        EXPECT_EQ(result.last, ListEntry::TOO_LONG) << text.size();
    }
}

}  // namespace
}  // namespace zirk
