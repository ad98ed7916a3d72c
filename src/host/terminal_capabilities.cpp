/*
 * Builds the texts that position the cursor, clear the screen and set each of the 256 VGA text
 * attributes. FromEnvironment reads TERM and NO_COLOR and passes them to FromTerminfo, which
 * starts from the fixed Ansi set and replaces it with the terminal's own description when terminfo
 * can be loaded and knows the terminal. The results are plain strings prepared once; the terminfo
 * cursor function alone still calls into the library, which therefore stays loaded.
 */
#include "host/terminal_capabilities.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "host/dynamic_symbols.h"

namespace host {
namespace {

// VGA colour order (blue before red) to ANSI order (red before blue), and back: the same swaps.
constexpr std::array<int, 8> ansiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The intensity bit of a four-bit colour; the low three bits hold the hue, so the swap table is
// applied to those alone.
constexpr int BRIGHT = 8;

// Colours 0 to 7 count from the base and bright ones from 60 above it: with base 30, colour 1
// gives 31 and colour 9 gives 30 + 60 + 9 - 8 = 91.
std::string AnsiNumber(int base, int colour) {
    return std::to_string(colour < BRIGHT ? base + colour : base + 60 + colour - BRIGHT);
}

// Rows and columns are counted from 0 here but from 1 in the escape sequence, so 0, 0 becomes
// "1;1".
void AppendAnsiCursor(std::string& out, int row, int column) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
}

// The terminfo functions used here, from libtinfo (or an ncursesw that holds them itself).
struct Terminfo {
    int (*setupterm)(const char*, int, int*) = nullptr;
    char* (*tigetstr)(const char*) = nullptr;
    int (*tigetnum)(const char*) = nullptr;
    char* (*tiparm)(const char*, ...) = nullptr;
    // The terminal description is handled as an opaque pointer, so no curses header is needed.
    void* (*setCurterm)(void*) = nullptr;
    int (*delCurterm)(void*) = nullptr;
};

// The search runs once per process and its failure is remembered too. A library lacking one
// function is closed and the next name tried; pointers it left behind are overwritten by a later
// success or stay unused, because null is returned while loaded is false.
const Terminfo* LoadTerminfo() {
    static std::once_flag once;
    static Terminfo terminfo;
    static bool loaded = false;
    std::call_once(once, [] {
        for (const char* name : {"libtinfo.so.6", "libncursesw.so.6", "libtinfo.so.5"}) {
            void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) continue;
            std::string error;
            if (BindOne(handle, "setupterm", terminfo.setupterm, error) &&
                BindOne(handle, "tigetstr", terminfo.tigetstr, error) &&
                BindOne(handle, "tigetnum", terminfo.tigetnum, error) &&
                BindOne(handle, "tiparm", terminfo.tiparm, error) &&
                BindOne(handle, "set_curterm", terminfo.setCurterm, error) &&
                BindOne(handle, "del_curterm", terminfo.delCurterm, error)) {
                loaded = true;  // stays mapped for the process
                return;
            }
            dlclose(handle);
        }
    });
    return loaded ? &terminfo : nullptr;
}

// A string capability without its padding ("$<5>"), which only slow terminals ever needed;
// empty when the terminal has none.
std::string Capability(const Terminfo& terminfo, const char* name) {
    const char* value = terminfo.tigetstr(name);
    // tigetstr answers null for a capability the terminal lacks and -1 for a name that is not a
    // string capability.
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

std::string WithoutPadding(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != '\0' && *end != '>') ++end;
            // Only a closed "$<...>" is dropped, and the loop's own step then passes the '>'. An
            // unclosed one is copied as ordinary text.
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string Stripped(const std::string& capability) {
    return WithoutPadding(capability.c_str());
}

// The text of a capability with one number filled in.
std::string WithNumber(const Terminfo& terminfo, const std::string& capability, int value) {
    // A missing capability stays empty text, so callers can join the pieces without checking each
    // one.
    if (capability.empty()) return {};
    return WithoutPadding(terminfo.tiparm(capability.c_str(), value));
}

}  // namespace

// The low four bits of an attribute are the foreground, the high four the background. Both setters
// receive ANSI numbers. For 0x1E, foreground 14 becomes 3 + 8 = 11 and background 1 becomes 4:
// sixteen colours ask for 11 and 4, eight colours for reset, bold, 3 and 4.
std::array<std::string, 256> AttributeTexts(int colours,
                                            const std::function<std::string(int)>& setForeground,
                                            const std::function<std::string(int)>& setBackground,
                                            const std::string& reset, const std::string& bold) {
    std::array<std::string, 256> texts;
    for (int attribute = 0; attribute < 256; ++attribute) {
        if (colours == 0) {
            texts[attribute] = reset;
            continue;
        }
        const int foreground = attribute & 0x0F;
        const int background = attribute >> 4;
        const int ansiForeground = ansiColour[foreground & 7] + (foreground & BRIGHT);
        const int ansiBackground = ansiColour[background & 7] + (background & BRIGHT);
        std::string& text = texts[attribute];
        if (colours >= 16) {
            text = setForeground(ansiForeground) + setBackground(ansiBackground);
        } else {
            // Eight colours: a bright foreground is the bold one, a bright background the plain.
            text = reset;
            // Bold can be cleared only by the reset put in front; otherwise it would carry over
            // from a bright attribute to the next plain one.
            if ((foreground & BRIGHT) != 0) text += bold;
            text += setForeground(ansiForeground & 7) + setBackground(ansiBackground & 7);
        }
    }
    return texts;
}

TerminalCapabilities TerminalCapabilities::Ansi() {
    TerminalCapabilities caps;
    caps.colours = 16;
    caps.addressing = true;
    caps.reset = "\x1b[0m";
    // Switches to the alternate screen and hides the cursor; leaveScreen undoes both in the
    // opposite order, after resetting the colours.
    caps.enterScreen = "\x1b[?1049h\x1b[?25l";
    caps.leaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
    caps.clear = "\x1b[0m\x1b[2J";
    caps.reverse = "\x1b[0;7m";
    for (int attribute = 0; attribute < 256; ++attribute) {
        const int foreground = attribute & 0x0F;
        const int background = attribute >> 4;
        // Attribute 0x1E gives "93;44": bright yellow on blue.
        caps.attribute[attribute] =
            "\x1b[" + AnsiNumber(30, ansiColour[foreground & 7] + (foreground & BRIGHT)) + ";" +
            AnsiNumber(40, ansiColour[background & 7] + (background & BRIGHT)) + "m";
    }
    caps.appendCursor = AppendAnsiCursor;
    return caps;
}

// Copies the current reset text into every attribute, so reset must already have its final value.
void TerminalCapabilities::DropColours() {
    colours = 0;
    attribute.fill(reset);
}

TerminalCapabilities TerminalCapabilities::FromTerminfo(const char* term, int fd, bool noColour) {
    TerminalCapabilities caps = Ansi();
    const Terminfo* terminfo = term != nullptr && term[0] != '\0' ? LoadTerminfo() : nullptr;
    int status = 0;
    // With a status pointer, setupterm reports a failure instead of ending the program; status 1
    // means the terminal was found. Otherwise the ANSI set is used, still honouring noColour.
    if (terminfo == nullptr || terminfo->setupterm(term, fd, &status) != 0 || status != 1) {
        if (noColour) caps.DropColours();
        return caps;
    }
    const Terminfo& ti = *terminfo;
    const std::string reset = Stripped(Capability(ti, "sgr0"));
    caps.reset = reset;
    const std::string cup = Capability(ti, "cup");
    caps.addressing = !cup.empty();
    caps.enterScreen = Stripped(Capability(ti, "smcup")) + Stripped(Capability(ti, "civis"));
    caps.leaveScreen =
        reset + Stripped(Capability(ti, "cnorm")) + Stripped(Capability(ti, "rmcup"));
    std::string clear = Stripped(Capability(ti, "clear"));
    if (clear.empty() && !cup.empty()) {
        // "ed" clears from the cursor to the end of the screen, so the cursor must first go to the
        // top left corner.
        clear = WithoutPadding(ti.tiparm(cup.c_str(), 0, 0)) + Stripped(Capability(ti, "ed"));
    }
    caps.clear = reset + clear;
    caps.reverse = reset + Stripped(Capability(ti, "rev"));
    // The lambda owns a copy of cup, since the description is freed below. The reference to ti
    // stays valid because it names a static object.
    caps.appendCursor = [&ti, cup](std::string& out, int row, int column) {
        out += WithoutPadding(ti.tiparm(cup.c_str(), row, column));
    };

    // setaf/setab take ANSI colour numbers, the older setf/setb VGA ones.
    const std::string setaf = Capability(ti, "setaf");
    const std::string setab = Capability(ti, "setab");
    const std::string setf = Capability(ti, "setf");
    const std::string setb = Capability(ti, "setb");
    const int count = ti.tigetnum("colors");
    // Each family counts only as a pair, and the ANSI one wins when both are complete.
    const bool ansi = !setaf.empty() && !setab.empty();
    const bool vga = !ansi && !setf.empty() && !setb.empty();
    // Counts are reduced to the cases AttributeTexts knows: 256 becomes 16, 8 stays 8, and
    // anything lower, including the negative answer for a missing number, means no colour.
    caps.colours = noColour || (!ansi && !vga) || count < 8 ? 0 : count >= 16 ? 16 : 8;
    const auto colour = [&ti, ansi](const std::string& ansiCap, const std::string& vgaCap) {
        return [&ti, ansi, ansiCap, vgaCap](int n) {
            if (ansi) return WithNumber(ti, ansiCap, n);
            // AttributeTexts passes ANSI numbers, so the older capabilities need the swap undone:
            // 11 becomes 6 + 8 = 14.
            return WithNumber(ti, vgaCap, ansiColour[n & 7] + (n & BRIGHT));
        };
    };
    caps.attribute = AttributeTexts(caps.colours, colour(setaf, setf), colour(setab, setb), reset,
                                    Stripped(Capability(ti, "bold")));
    if (caps.colours == 0) caps.DropColours();
    // Everything is copied out: the description is freed (the cursor moves need only tiparm).
    ti.delCurterm(ti.setCurterm(nullptr));
    return caps;
}

TerminalCapabilities TerminalCapabilities::FromEnvironment(int fd) {
    // NO_COLOR counts only when it is set and not empty. An unset TERM arrives as null and selects
    // the ANSI set.
    const char* noColour = std::getenv("NO_COLOR");
    return FromTerminfo(std::getenv("TERM"), fd, noColour != nullptr && noColour[0] != '\0');
}

}  // namespace host
