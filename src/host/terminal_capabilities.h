// What the terminal can do, and the bytes that make it do it: the alternate screen, the cursor,
// cursor addressing and colours. From terminfo for the terminal TERM names (libtinfo, loaded when
// a screen is first drawn), or the ANSI sequences nearly every terminal understands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace host {

struct TerminalCapabilities {
    // How many of the 16 text-mode colours the terminal shows: 16, 8 (the bright ones as bold
    // foregrounds and plain backgrounds), or 0 (no colours at all: NO_COLOR, or none known).
    int colours = 16;
    // Whether the cursor can be placed anywhere: without it there is no full-screen drawing.
    bool addressing = true;

    std::string reset;        // colours and renditions back to the terminal's own
    std::string enterScreen;  // alternate screen on, cursor hidden
    std::string leaveScreen;  // colours reset, cursor shown, alternate screen off
    std::string clear;        // colours reset, screen cleared
    std::string reverse;      // colours reset, reverse video (for a notice)
    // The text that sets each text-mode attribute (foreground in the low nibble, background in
    // the high one, the blink bit as a bright background); the reset when there are no colours.
    std::array<std::string, 256> attribute;
    // Appends the move of the cursor to a row and column counted from 0.
    std::function<void(std::string&, int, int)> appendCursor;

    // The ANSI (xterm) set with 16 colours.
    static TerminalCapabilities Ansi();
    // The terminal TERM names as terminfo describes it, for a terminal on `fd`; the ANSI set when
    // terminfo does not know it (or cannot be loaded). `noColour` drops the colours.
    static TerminalCapabilities FromTerminfo(const char* term, int fd, bool noColour);
    // As the environment asks: TERM, and NO_COLOR when it is set and not empty.
    static TerminalCapabilities FromEnvironment(int fd);

    // Drops the colours: every attribute is the reset.
    void DropColours();
};

// The colour set for a terminal of `colours` colours, `setForeground` and `setBackground` giving
// the text for an ANSI colour number (0..15; only 0..7 when `colours` is 8), `reset` and `bold`
// the plain and bold renditions.
std::array<std::string, 256> AttributeTexts(int colours,
                                            const std::function<std::string(int)>& setForeground,
                                            const std::function<std::string(int)>& setBackground,
                                            const std::string& reset, const std::string& bold);

}  // namespace host
