// The module source on the emulated PC: names from an argument, a wildcard search and a list
// file, their completion, and the names that do not fit the name buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/module_source.h"

namespace zirk::testkit {
namespace {

namespace fs = std::filesystem;

// The entry point below is a plain function pointer and cannot capture anything, so its results
// and its setting are globals. SetUp clears them because they outlive a single test.
std::vector<std::string> collected;
size_t stopAfter = 0;  // sets quitAll once this many names were taken (0: never)

// Takes every name the source yields, completed as the driver completes them before loading.
int CollectNames(int, char** argv) {
    // Opening the source already puts the first name into moduleName, so the loop uses a name
    // before it asks for the next one.
    OpenModuleSource(argv[1]);
    do {
        CompleteModuleName();
        collected.push_back(moduleName);
        // The flag is set after the name has been stored, so it takes effect in the NextModuleName
        // call that follows. A stopAfter of 0 cannot match, because at least one name is stored by
        // then.
        if (collected.size() == stopAfter) quitAll = 1;
    } while (NextModuleName());
    return 0;
}

std::string Upper(std::string text) {
    // The parameter is an unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

class ModuleSourceTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        collected.clear();
        stopAfter = 0;
    }
    // Going through Run makes a fatal error in the source come back as an exit status instead of a
    // list of names.
    int Collect(const std::string& argument) { return Run(CollectNames, {argument}); }
    // The host's directory order of the regular files in `directory` ending in `extension`.
    std::vector<std::string> HostOrder(const fs::path& directory, const std::string& extension,
                                       const std::string& prefix) {
        std::vector<std::string> names;
        // The names are left unsorted on purpose: the order in which the host lists the directory
        // is what the tests compare with.
        for (const auto& entry : fs::directory_iterator(directory)) {
            std::string name = entry.path().filename().string();
            // The size test keeps the substr start from going below zero and leaves out a file
            // whose whole name is the extension.
            if (entry.is_regular_file() && name.size() > extension.size() &&
                Upper(name.substr(name.size() - extension.size())) == Upper(extension)) {
                names.push_back(prefix + Upper(name));
            }
        }
        return names;
    }
};

// The files to create, the argument as typed, and the single name expected after completion.
struct CompletionCase {
    std::vector<std::string> files;
    std::string argument;
    std::string name;
};

class CompletionTest : public ModuleSourceTest,
                       public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionTest, UpperCasesAndAddsAnExistingExtension) {
    for (const std::string& file : GetParam().files) WriteFile(file, "x");
    EXPECT_EQ(Collect(GetParam().argument), 0) << pc->host.console;
    EXPECT_EQ(collected, std::vector<std::string>{GetParam().name});
}

// MOD is tried before S3M, so it wins when both exist. A name that contains a dot is only put in
// upper case: "song." stays "SONG." although song.mod exists. An existing file without extension,
// or no match at all, leaves the bare name. Files are found whatever the case of their names on
// the host.
INSTANTIATE_TEST_SUITE_P(
    Names, CompletionTest,
    ::testing::Values(CompletionCase{{"SONG.MOD"}, "song", "SONG.MOD"},
                      CompletionCase{{"song.mod"}, "SONG", "SONG.MOD"},
                      CompletionCase{{"song.s3m"}, "Song", "SONG.S3M"},
                      CompletionCase{{"song.mod", "song.s3m"}, "song", "SONG.MOD"},
                      CompletionCase{{}, "song", "SONG"},
                      CompletionCase{{"song.mod"}, "song.", "SONG."},
                      CompletionCase{{"song.s3m"}, "song.s3m", "SONG.S3M"},
                      CompletionCase{{"song"}, "song", "SONG"},
                      CompletionCase{
                          {"MUSIC.DIR/SONG.MOD"}, "music.dir/song", "MUSIC.DIR/SONG.MOD"},
                      CompletionCase{{}, "missing.mod", "MISSING.MOD"}));

TEST_F(ModuleSourceTest, AWildcardYieldsEveryNormalFileInDirectoryOrder) {
    // Four of these six match *.mod when case is ignored: b.mod, A.MOD, zz.mod and m.Mod. The
    // directory made below matches too, but must not be returned.
    for (const char* name : {"b.mod", "A.MOD", "c.s3m", "notes.txt", "zz.mod", "m.Mod"}) {
        WriteFile(std::string("mods/") + name, "x");
    }
    fs::create_directories(scratch / "mods" / "folder.mod");
    ASSERT_EQ(Collect("mods\\*.mod"), 0) << pc->host.console;
    std::vector<std::string> expected = HostOrder(scratch / "mods", ".mod", "MODS\\");
    // Checks the helper itself, so that two empty lists cannot count as agreement.
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(collected, expected);
}

TEST_F(ModuleSourceTest, AWildcardWithADriveKeepsTheDriveAndDirectory) {
    WriteFile("one.s3m", "x");
    WriteFile("two.s3m", "x");
    // Without a backslash, "C:" means the current directory of the drive, which is the scratch
    // directory here, so the names come back with only the drive in front.
    ASSERT_EQ(Collect("C:*.S3M"), 0) << pc->host.console;
    EXPECT_EQ(collected, HostOrder(scratch, ".s3m", "C:"));
}

TEST_F(ModuleSourceTest, AListYieldsItsNamesAsWritten) {
    // None of the listed files exist, so "last" finds no extension to take and stays as it is.
    WriteFile("lists/play.lst",
              "  song.mod   ; first\r\n; a comment\r\n\r\n\tsub/other.s3m\r\nlast");
    ASSERT_EQ(Collect("@lists/play.lst"), 0) << pc->host.console;
    // Not joined to the list's directory; completion only upper-cases them.
    EXPECT_EQ(collected, (std::vector<std::string>{"SONG.MOD", "SUB/OTHER.S3M", "LAST"}));
}

TEST_F(ModuleSourceTest, CtrlEscStopsTheListWithoutReadingOn) {
    WriteFile("play.lst", "a.mod\nb.mod\nc.mod\n");
    // quitAll is set while a.mod is being handled, so b.mod and c.mod are not taken, and the run
    // still ends with status 0.
    stopAfter = 1;
    ASSERT_EQ(Collect("@play.lst"), 0);
    EXPECT_EQ(collected, std::vector<std::string>{"A.MOD"});
}

struct FailureCase {
    const char* what;
    std::string listText;  // written as L.LST when not empty
    std::string argument;
    std::string message;
};

class SourceFailureTest : public ModuleSourceTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SourceFailureTest, EndsTheRunWithANumberedReport) {
    if (!GetParam().listText.empty()) WriteFile("l.lst", GetParam().listText);
    // A failing source ends the program with status 255 rather than returning to CollectNames.
    EXPECT_EQ(Collect(GetParam().argument), 255);
    EXPECT_EQ(pc->host.console, ErrorReport(GetParam().message));
}

// With ".MOD" this comes to 128 characters, one more than the 127 that fit beside the terminating
// zero. A name of 123 characters is the longest that can still be extended.
const std::string NAME_124(124, 'n');

// The message depends on what was being opened: a list name that is too long reports the list
// file, while an argument or a list entry that is too long reports a module file. The '@' is not
// part of the list name's length.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceFailureTest,
    ::testing::Values(FailureCase{"a missing list", "", "@nothere.lst",
                                  " opening module list file"},
                      FailureCase{"a list of comments and blanks", "; none\n\n   ; here\n",
                                  "@l.lst", ": module list file is empty"},
                      FailureCase{"an argument longer than the name buffer", "",
                                  std::string(128, 'a'), " opening file"},
                      FailureCase{"a list name longer than the name buffer", "",
                                  "@" + std::string(128, 'a'), " opening module list file"},
                      FailureCase{"a list entry longer than the name buffer",
                                  std::string(140, 'e') + "\n", "@l.lst", " opening file"},
                      FailureCase{"a name that the extension would carry past the buffer", "",
                                  NAME_124, " opening file"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Something on the host that is not a regular file: a directory, a FIFO, or /dev/zero.
enum class NotAFile { DIRECTORY, FIFO, ENDLESS_DEVICE };

// Returns void because ASSERT_EQ leaves the function with a plain return.
void MakeNotAFile(const fs::path& path, NotAFile kind) {
    switch (kind) {
        case NotAFile::DIRECTORY: fs::create_directories(path); break;
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain
        // open would hang the test.
        case NotAFile::FIFO: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        // Reading /dev/zero never reaches an end, so code that reads until end of file would not
        // return.
        case NotAFile::ENDLESS_DEVICE: fs::create_symlink("/dev/zero", path); break;
    }
}

class NotAFileTest : public ModuleSourceTest, public ::testing::WithParamInterface<NotAFile> {};

// Opening one must neither succeed nor wait: it fails like a missing file.
TEST_P(NotAFileTest, CompletionPassesOverIt) {
    // SONG.MOD would be chosen first if it counted as a file, so getting SONG.S3M proves that it
    // was passed over.
    MakeNotAFile(scratch / "SONG.MOD", GetParam());
    WriteFile("SONG.S3M", "x");
    ASSERT_EQ(Collect("song"), 0) << pc->host.console;
    EXPECT_EQ(collected, std::vector<std::string>{"SONG.S3M"});
}

TEST_P(NotAFileTest, AsAListItCannotBeOpened) {
    MakeNotAFile(scratch / "PLAY.LST", GetParam());
    EXPECT_EQ(Collect("@play.lst"), 255);
    EXPECT_EQ(pc->host.console, ErrorReport(" opening module list file"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAFileTest,
                         ::testing::Values(NotAFile::DIRECTORY, NotAFile::FIFO,
                                           NotAFile::ENDLESS_DEVICE));

TEST_F(ModuleSourceTest, ANameOf123CharactersStillTakesItsExtension) {
    // 123 characters and the four of ".MOD" make 127, which just fits with the terminating zero.
    std::string name(123, 'n');
    WriteFile(name + ".mod", "x");
    ASSERT_EQ(Collect(name), 0) << pc->host.console;
    EXPECT_EQ(collected, std::vector<std::string>{Upper(name) + ".MOD"});
}

}  // namespace
}  // namespace zirk::testkit
