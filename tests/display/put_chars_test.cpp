// PutChars against a cell-by-cell model of the text window: characters into the even bytes,
// attributes and everything outside the window untouched, for every length around the eight-cell
// steps and at both ends of the window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/screen.h"
#include "display_fixture.h"

namespace zirk::testkit {
namespace {

constexpr int64_t WINDOW_BYTES = 0x8000;
// Some memory on either side of the window, to see that nothing there is written.
constexpr uint32_t GUARD_BYTES = 64;
constexpr uint32_t FIRST_ADDRESS = platform::TEXT_MEMORY_ADDRESS - GUARD_BYTES;
constexpr uint32_t LAST_ADDRESS = platform::TEXT_MEMORY_ADDRESS + WINDOW_BYTES + GUARD_BYTES;

class PutCharsTest : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        Fill();
    }
    // A pattern in which every byte differs from its neighbours.
    static void Fill() {
        for (uint32_t a = FIRST_ADDRESS; a < LAST_ADDRESS; ++a) {
            *platform::Linear(a) = static_cast<uint8_t>(a * 7 + 3);
        }
    }
    static std::vector<uint8_t> Memory() {
        return {platform::Linear(FIRST_ADDRESS), platform::Linear(LAST_ADDRESS)};
    }
    // One character at a time, dropping what falls outside the window.
    static void Model(std::vector<uint8_t>& memory, int row, int column, std::string_view text) {
        int64_t offset = int64_t{row} * 160 + int64_t{column} * 2;
        for (char c : text) {
            if (offset >= 0 && offset < WINDOW_BYTES) {
                memory[GUARD_BYTES + offset] = static_cast<uint8_t>(c);
            }
            offset += 2;
        }
    }
    static std::string Letters(size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
        return text;
    }
};

TEST_F(PutCharsTest, EveryLengthMatchesTheModel) {
    struct Place {
        int row, column;
    };
    // Inside, across a row's end, across the window's start and across its end.
    const Place places[] = {{3, 15},   {10, 70}, {0, 0},    {-1, 75}, {-1, 79}, {204, 70},
                            {204, 79}, {0, -4},  {204, 80}, {205, 0}, {-10, 0}};
    for (const Place& place : places) {
        for (size_t length = 0; length <= 33; ++length) {
            Fill();
            std::vector<uint8_t> expected = Memory();
            const std::string text = Letters(length);
            Model(expected, place.row, place.column, text);
            PutChars(place.row, place.column, text);
            ASSERT_EQ(Memory(), expected)
                << "row " << place.row << " column " << place.column << " length " << length;
        }
    }
}

TEST_F(PutCharsTest, FarOutsideTheWindowWritesNothing) {
    const std::vector<uint8_t> before = Memory();
    const std::string text = Letters(40);
    PutChars(-1000000, 0, text);
    PutChars(1000000, 0, text);
    PutChars(0, INT32_MIN, text);
    PutChars(INT32_MAX, INT32_MAX, text);
    EXPECT_EQ(Memory(), before);
}

TEST_F(PutCharsTest, NulIsACharacterButEndsPutText) {
    using namespace std::string_literals;
    std::vector<uint8_t> expected = Memory();
    Model(expected, 5, 5, "ab\0cd"s);
    PutChars(5, 5, "ab\0cd"s);
    EXPECT_EQ(Memory(), expected);

    Fill();
    expected = Memory();
    Model(expected, 5, 5, "ab");
    PutText(5, 5, "ab\0cd");
    EXPECT_EQ(Memory(), expected);
}

}  // namespace
}  // namespace zirk::testkit
