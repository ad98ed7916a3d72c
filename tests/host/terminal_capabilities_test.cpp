// The terminal's capabilities: the text-mode attributes in 16, 8 or no colours, and what terminfo
// says for terminals of each kind.
#include "host/terminal_capabilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace host {
namespace {

// Readable tokens in place of escape sequences, so the expected texts show which colour number was
// asked for: F15 is foreground 15.
std::string Foreground(int n) {
    return "F" + std::to_string(n);
}
std::string Background(int n) {
    return "B" + std::to_string(n);
}

TEST(TerminalCapabilities, AttributesInSixteenAndEightColours) {
    struct Case {
        uint8_t attribute;
        const char* sixteen;
        const char* eight;  // bright foregrounds bold, bright backgrounds plain
    };
    // The low four bits are the foreground, the high four the background. VGA counts blue as 1 and
    // red as 4, terminals the reverse, so bits 0 and 2 swap and bit 3 (bright) stays: 0x1E has
    // foreground 14, which becomes 8 + 3 = 11, and background 1, which becomes 4.
    const Case cases[] = {
        {0x1F, "F15B4", "<r><b>F7B4"},  // bright white on blue
        {0x1E, "F11B4", "<r><b>F3B4"},  // yellow (VGA 14) on blue
        {0x07, "F7B0", "<r>F7B0"},      // light grey on black
        {0x4C, "F9B1", "<r><b>F1B1"},   // light red on red
        {0x26, "F3B2", "<r>F3B2"},      // brown on green
        {0x53, "F6B5", "<r>F6B5"},      // cyan on magenta
        {0xCE, "F11B9", "<r><b>F3B1"},  // the blink bit: a bright (light red) background
        {0x08, "F8B0", "<r><b>F0B0"},   // dark grey
    };
    // With 8 colours brightness is bold, which lasts until a reset, so each text starts with one
    // to clear what came before. With 16 the colour number itself carries the brightness and no
    // reset is needed. With none the reset is the whole text.
    const auto sixteen = AttributeTexts(16, Foreground, Background, "<r>", "<b>");
    const auto eight = AttributeTexts(8, Foreground, Background, "<r>", "<b>");
    const auto none = AttributeTexts(0, Foreground, Background, "<r>", "<b>");
    for (const Case& c : cases) {
        EXPECT_EQ(sixteen[c.attribute], c.sixteen) << int{c.attribute};
        EXPECT_EQ(eight[c.attribute], c.eight) << int{c.attribute};
        EXPECT_EQ(none[c.attribute], "<r>") << int{c.attribute};
    }
}

// The ANSI set is what a terminal unknown to terminfo gets: today's xterm sequences.
TEST(TerminalCapabilities, UnknownTerminalsGetAnsi) {
    const TerminalCapabilities ansi = TerminalCapabilities::Ansi();
    // Bright foregrounds count from 90 and plain backgrounds from 40: 90 + 7 is bright white, 40 +
    // 4 is blue.
    EXPECT_EQ(ansi.attribute[0x1F], "\x1b[97;44m");
    for (const char* term : {"no-such-terminal-anywhere", ""}) {
        const TerminalCapabilities caps = TerminalCapabilities::FromTerminfo(term, -1, false);
        EXPECT_EQ(caps.colours, 16) << term;
        EXPECT_TRUE(caps.addressing) << term;
        EXPECT_EQ(caps.enterScreen, ansi.enterScreen) << term;
        EXPECT_EQ(caps.attribute[0x1F], ansi.attribute[0x1F]) << term;
    }
    const TerminalCapabilities plain =
        TerminalCapabilities::FromTerminfo("no-such-terminal-anywhere", -1, true);
    EXPECT_EQ(plain.colours, 0);
    EXPECT_EQ(plain.attribute[0x1F], plain.reset);
}

TEST(TerminalCapabilities, FromTerminfo) {
    // The loop exits with 1 at the first terminal infocmp cannot describe, so one absent entry, or
    // no infocmp at all, skips the test.
    if (std::system("for t in xterm-256color screen dumb vt100; do infocmp $t || exit 1; done "
                    ">/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the terminfo entries are not installed";
    }
    struct Case {
        const char* term;
        bool noColour;
        int colours;
        bool addressing;
    };
    for (const Case& c : {Case{"xterm-256color", false, 16, true}, Case{"screen", false, 8, true},
                          Case{"vt100", false, 0, true}, Case{"dumb", false, 0, false},
                          Case{"xterm-256color", true, 0, true}}) {
        SCOPED_TRACE(std::string(c.term) + (c.noColour ? " without colours" : ""));
        const TerminalCapabilities caps =
            TerminalCapabilities::FromTerminfo(c.term, -1, c.noColour);
        EXPECT_EQ(caps.colours, c.colours);
        EXPECT_EQ(caps.addressing, c.addressing);
        // Without addressing there is no cursor movement to check.
        if (!c.addressing) continue;
        std::string move;
        caps.appendCursor(move, 4, 9);
        // appendCursor counts from zero and the sequence from one: 4, 9 becomes row 5, column 10.
        EXPECT_EQ(move, "\x1b[5;10H");
        if (c.colours == 0) {
            EXPECT_EQ(caps.attribute[0x1F], caps.reset);
        }
    }
    const TerminalCapabilities xterm =
        TerminalCapabilities::FromTerminfo("xterm-256color", -1, false);
    // Mode 1049 switches to the alternate screen and back; 25l hides the cursor.
    EXPECT_NE(xterm.enterScreen.find("\x1b[?1049h"), std::string::npos) << xterm.enterScreen;
    EXPECT_NE(xterm.enterScreen.find("\x1b[?25l"), std::string::npos) << xterm.enterScreen;
    EXPECT_NE(xterm.leaveScreen.find("\x1b[?1049l"), std::string::npos) << xterm.leaveScreen;
    EXPECT_EQ(xterm.attribute[0x1F], "\x1b[97m\x1b[44m");
    const TerminalCapabilities screen = TerminalCapabilities::FromTerminfo("screen", -1, false);
    // Bold has to follow the reset, which would otherwise clear it.
    EXPECT_EQ(screen.attribute[0x1F], screen.reset + "\x1b[1m\x1b[37m\x1b[44m");
    EXPECT_EQ(screen.attribute[0x07], screen.reset + "\x1b[37m\x1b[40m");
}

}  // namespace
}  // namespace host
