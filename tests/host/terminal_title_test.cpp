/*
 * Checks the title text built from the playing state, and the exact bytes that showing and
 * restoring titles write to a stream held in memory.
 */
#include "host/terminal_title.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace host {
namespace {

constexpr machine::Nanoseconds S = machine::NS_PER_SECOND;

TEST(TerminalTitle, TextShowsModuleTimeLengthAndPause) {
    // Part seconds are cut off, so 42.5 shows as 0:42; a length of -1 shows as a question mark.
    EXPECT_EQ(TitleText("DEMO.MOD", 42 * S + S / 2, 125 * S, false), "ZIRK: DEMO.MOD 0:42 / 2:05");
    EXPECT_EQ(TitleText("A.S3M", 61 * S, -1, true), "ZIRK: A.S3M 1:01 / ? (paused)");
}

TEST(TerminalTitle, WritesOnlyChangesAndPutsTheOldTitleBack) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        TerminalTitle title(out);
        title.Restore();  // nothing shown yet: nothing to put back
        title.Show("ZIRK: A 0:01 / 0:02");
        title.Show("ZIRK: A 0:01 / 0:02");
        title.Show("ZIRK: A 0:02 / 0:02");
        title.Restore();
    }
    // Closing makes text and size final; the buffer outlives the stream.
    std::fclose(out);
    // 22;0t saves the terminal's title and 23;0t brings it back.
    EXPECT_EQ(std::string(text, size),
              "\x1B[22;0t\x1B]2;ZIRK: A 0:01 / 0:02\x07\x1B]2;ZIRK: A 0:02 / 0:02\x07\x1B[23;0t");
    std::free(text);
}

}  // namespace
}  // namespace host
