// The run-time library's formatter against the C library's snprintf: the same text and the same
// length for the same format and arguments, also when the buffer is too small, both into a buffer
// and straight into text-mode cells.
#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// The characters of the first `kept` cells of a buffer filled with A5h beforehand, and whether
// every other byte (attributes, cells beyond) still holds A5h.
struct CellsRead {
    std::string characters;
    bool othersUntouched = true;
};
CellsRead ReadCells(const std::vector<uint8_t>& cells, size_t kept) {
    CellsRead read;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i % 2 == 0 && i / 2 < kept)
            read.characters += static_cast<char>(cells[i]);
        else
            read.othersUntouched = read.othersUntouched && cells[i] == 0xA5;
    }
    return read;
}

// snprintf with `args` passed as their own types (at most three).
template <typename... Taken>
int Snprintf(char* out, size_t size, const char* format, std::span<const FormatArg> rest,
             Taken... taken) {
    if constexpr (sizeof...(Taken) < 3) {
        if (!rest.empty()) {
            const FormatArg& arg = rest.front();
            const auto tail = rest.subspan(1);
            switch (arg.kind) {
                case ArgKind::INT:
                    return Snprintf(out, size, format, tail, taken...,
                                    static_cast<int>(arg.number));
                case ArgKind::UNSIGNED:
                    return Snprintf(out, size, format, tail, taken..., unsigned{arg.number});
                case ArgKind::TEXT: return Snprintf(out, size, format, tail, taken..., arg.text);
            }
        }
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return std::snprintf(out, size, format, taken...);
#pragma GCC diagnostic pop
}

struct Case {
    const char* format;
    std::vector<FormatArg> args;
};

// A sentinel after the text shows a write beyond what the buffer was said to hold.
constexpr char UNTOUCHED = '\x7F';

std::string Written(const std::vector<char>& buffer, size_t size, size_t length) {
    std::string text(buffer.data(), size == 0 ? 0 : std::min(length, size - 1));
    for (size_t i = size; i < buffer.size(); ++i) {
        if (buffer[i] != UNTOUCHED) text += "<written beyond the buffer>";
    }
    return text;
}

void ExpectSameAsSnprintf(const Case& c, size_t size) {
    std::vector<char> expected(size + 4, UNTOUCHED);
    std::vector<char> actual(size + 4, UNTOUCHED);
    const int expectedLength =
        Snprintf(size == 0 ? nullptr : expected.data(), size, c.format, c.args);
    const size_t actualLength = FormatText(std::span(actual.data(), size), c.format, c.args);
    ASSERT_GE(expectedLength, 0) << c.format;
    EXPECT_EQ(actualLength, static_cast<size_t>(expectedLength))
        << '"' << c.format << "\" into " << size;
    EXPECT_EQ(Written(actual, size, actualLength), Written(expected, size, actualLength))
        << '"' << c.format << "\" into " << size;
    if (size > 0) {
        const size_t end = std::min(actualLength, size - 1);
        EXPECT_EQ(actual[end], '\0') << '"' << c.format << "\" into " << size;
    }

    // Into text-mode cells: as many characters as the buffer keeps, every other byte, the bytes
    // between and after them untouched, no terminator.
    const size_t capacity = size == 0 ? 0 : size - 1;
    std::vector<uint8_t> cells(2 * capacity + 8, 0xA5);
    const size_t cellsLength = FormatCells(cells.data(), capacity, c.format, c.args);
    EXPECT_EQ(cellsLength, static_cast<size_t>(expectedLength)) << '"' << c.format << '"';
    const size_t kept = std::min(cellsLength, capacity);
    const auto [characters, othersUntouched] = ReadCells(cells, kept);
    EXPECT_EQ(characters, std::string(expected.data(), kept))
        << '"' << c.format << "\" into " << capacity << " cells";
    EXPECT_TRUE(othersUntouched) << '"' << c.format << "\" into " << capacity << " cells";
}

const char* const title50 = "0123456789012345678901234567890123456789012345678";

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // The status screen's own fields, at their limits.
        {"%1u", {0u}},
        {"%1u", {9u}},
        {"%1u", {10u}},  // wider than the field: the field grows
        {"%3u", {0u}},
        {"%3u", {7u}},
        {"%3u", {99u}},
        {"%3u", {255u}},
        {"%3u", {1000u}},
        {"%3u", {65535u}},
        {"%3u", {UINT_MAX}},  // a count of 0 less one
        {"%5u", {44100u}},
        {"%5u", {1024u}},
        {"%5u", {123456u}},
        {"%6u", {0u}},
        {"%6u", {8363u}},
        {"%6u", {4294967295u}},
        {"%5X", {0x220u}},
        {"%5X", {0xABCDEFu}},
        {"%5X", {0u}},
        {"%.*s", {13, "song.MOD"}},
        {"%.*s", {3, "song.MOD"}},
        {"%.*s", {0, "song.MOD"}},
        {"%.*s", {-1, "song.MOD"}},  // a negative precision counts as none
        {"%-42.42s", {"a title"}},
        {"%-42.42s", {""}},
        {"%-42.42s", {title50}},
        // Widths, alignment, zero padding and precision of numbers.
        {"%d", {0}},
        {"%d", {-1}},
        {"%d", {INT_MIN}},
        {"%d", {INT_MAX}},
        {"%5d", {-42}},
        {"%-5d|", {-42}},
        {"%05d", {-42}},
        {"%05d", {42}},
        {"%02d", {7}},
        {"%02d", {123}},
        {"%-05d|", {42}},  // '-' wins over '0'
        {"%.3d", {7}},
        {"%.3d", {-7}},
        {"%6.3d", {-7}},
        {"%06.3d", {7}},  // a precision turns '0' off
        {"%.0d", {0}},    // no digit at all
        {"%3.0d|", {0}},
        {"%.0u", {0u}},
        {"%.0u", {5u}},
        {"%i", {-12345}},
        {"%u", {0u}},
        {"%u", {UINT_MAX}},
        {"%x", {0xDEADBEEFu}},
        {"%X", {0xDEADBEEFu}},
        {"%08X", {0xBEEFu}},
        {"%-8x|", {0xBEEFu}},
        {"%.6x", {0x1Fu}},
        // Widths and precisions from the arguments.
        {"%*u", {6, 42u}},
        {"%*u|", {-6, 42u}},  // a negative width is '-' and its magnitude
        {"%*d", {0, -3}},
        {"%.*u", {4, 42u}},
        {"%*.*u", {8, 4, 42u}},
        {"%*.*s|", {-8, 2, "abc"}},
        // Strings and characters.
        {"%s", {""}},
        {"%s", {"hello"}},
        {"%8s", {"hello"}},
        {"%-8s|", {"hello"}},
        {"%3s", {"hello"}},
        {"%.2s", {"hello"}},
        {"%8.2s", {"hello"}},
        {"%.10s", {"hello"}},
        {"%c", {'A'}},
        {"%3c", {'A'}},
        {"%-3c|", {'A'}},
        // Literal text around conversions.
        {"", {}},
        {"plain text", {}},
        {"100%%", {}},
        {"%%%u%%", {5u}},
        {"[%3u/%3u]", {7u, 63u}},
        {"%s=%5u Hz", {"rate", 44100u}},
        {"a%sb%sc%sd", {"1", "22", "333"}},
    };
    return cases;
}

TEST(FormatText, SameTextAsSnprintf) {
    for (const Case& c : Cases()) ExpectSameAsSnprintf(c, 64);
}

TEST(FormatText, CutToTheBufferLikeSnprintf) {
    for (const Case& c : Cases()) {
        for (size_t size : {0u, 1u, 2u, 3u, 4u, 7u}) ExpectSameAsSnprintf(c, size);
    }
}

TEST(FormatText, WideFieldsBeyondTheBuffer) {
    // The length counts every padding character, though few of them fit.
    for (const Case& c : std::vector<Case>{{"%1000u", {5u}},
                                           {"%-1000s|", {"x"}},
                                           {"%*d", {100000, -1}},
                                           {"%.500d", {1}},
                                           {"%0300u", {12u}}}) {
        ExpectSameAsSnprintf(c, 64);
        ExpectSameAsSnprintf(c, 1);
    }
}

TEST(FormatText, StringPrecisionReadsNoFurther) {
    // Thirteen characters without a terminator, as a file name field can hold them.
    const char name[13] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '.', 'M', 'O', 'D', 'X'};
    char out[64];
    const std::vector<FormatArg> args = {13, name};
    EXPECT_EQ(FormatText(out, "%.*s", args), 13u);
    EXPECT_STREQ(out, "ABCDEFGH.MODX");
}

TEST(FormatText, NullStringAsTheCLibraryShowsIt) {
    const std::vector<Case> cases = {{"%s", {static_cast<const char*>(nullptr)}},
                                     {"%8s", {static_cast<const char*>(nullptr)}},
                                     {"%.6s", {static_cast<const char*>(nullptr)}},
                                     {"%.5s|", {static_cast<const char*>(nullptr)}}};
    for (const Case& c : cases) ExpectSameAsSnprintf(c, 64);
}

TEST(FormatText, MismatchedArgumentsEndTheText) {
    struct Mismatch {
        const char* format;
        std::vector<FormatArg> args;
        const char* text;
    };
    const std::vector<Mismatch> cases = {
        {"a%ub", {}, "a"},             // missing
        {"a%ub", {-1}, "a"},           // an int for an unsigned
        {"a%sb", {5u}, "a"},           // a number for a string
        {"a%*ub", {3u, 4u}, "a"},      // an unsigned width
        {"a%3qb", {1u}, ""},           // not an accepted conversion: no text at all
        {"a%lub", {1u}, ""},           // nor a length modifier
        {"trailing %", {}, ""},        // a conversion cut off
        {"%u%u", {1u, 2u, 3u}, "12"},  // a surplus argument is ignored
    };
    for (const Mismatch& c : cases) {
        char out[16];
        std::fill(std::begin(out), std::end(out), UNTOUCHED);
        FormatText(out, c.format, c.args);
        EXPECT_STREQ(out, c.text) << c.format;
    }
}

// SprintfCells for one unsigned `value` into `capacity` cells against snprintf: the same
// characters as far as they fit, the same length, every other byte untouched.
void ExpectCellsAsSnprintf(const char* format, unsigned value, size_t capacity) {
    char expected[64];
    const int expectedLength = Snprintf(expected, sizeof expected, format, {}, value);
    ASSERT_GE(expectedLength, 0);
    std::vector<uint8_t> cells(2 * capacity + 8, 0xA5);
    const size_t length = SprintfCells(cells.data(), capacity, format, value);
    EXPECT_EQ(length, static_cast<size_t>(expectedLength)) << format << ' ' << value;
    const size_t kept = std::min(length, capacity);
    const auto [characters, othersUntouched] = ReadCells(cells, kept);
    EXPECT_EQ(characters, std::string(expected, kept))
        << format << ' ' << value << " into " << capacity << " cells";
    EXPECT_TRUE(othersUntouched) << format << ' ' << value << " into " << capacity;
}

void ExpectCellsAsSnprintfForEveryValue(const char* format) {
    constexpr unsigned values[] = {0,     9,     10,     99,      100,     999,     1000,
                                   65535, 99999, 999999, 1000000, 1234567, UINT_MAX};
    for (const unsigned value : values) {
        // Room for any number; exactly the field's width; too little for the field.
        for (const size_t capacity : {63u, 6u, 3u, 2u, 1u, 0u}) {
            ExpectCellsAsSnprintf(format, value, capacity);
        }
    }
}

TEST(FormatCells, PlainUnsignedFieldsAsSnprintf) {
    // Written straight into the cells when the value fits, whole (wider than the field) when not.
    ExpectCellsAsSnprintfForEveryValue("%1u");
    ExpectCellsAsSnprintfForEveryValue("%2u");
    ExpectCellsAsSnprintfForEveryValue("%3u");
    ExpectCellsAsSnprintfForEveryValue("%4u");
    ExpectCellsAsSnprintfForEveryValue("%5u");
    ExpectCellsAsSnprintfForEveryValue("%6u");
}

TEST(FormatCells, OtherUnsignedFieldsThroughTheFormatter) {
    ExpectCellsAsSnprintfForEveryValue("%7u");
    ExpectCellsAsSnprintfForEveryValue("%u");
    ExpectCellsAsSnprintfForEveryValue("%03u");
    ExpectCellsAsSnprintfForEveryValue("%-3u");
    ExpectCellsAsSnprintfForEveryValue("%3.2u");
    ExpectCellsAsSnprintfForEveryValue("%.0u");
    ExpectCellsAsSnprintfForEveryValue("%5X");
    ExpectCellsAsSnprintfForEveryValue("[%3u]");
}

TEST(WriteCells, CharactersIntoEveryOtherByte) {
    // Every length around the eight-at-a-time steps, attributes and the cells beyond untouched.
    const std::string text = "0123456789ABCDEFGHIJ";
    for (size_t length = 0; length <= text.size(); ++length) {
        std::vector<uint8_t> cells(2 * text.size() + 4, 0xA5);
        WriteCells(cells.data(), std::string_view(text).substr(0, length));
        const auto [characters, othersUntouched] = ReadCells(cells, length);
        EXPECT_EQ(characters, text.substr(0, length));
        EXPECT_TRUE(othersUntouched) << length;
    }
}

}  // namespace
}  // namespace platform
