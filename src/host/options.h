// The emulated PC's own command line: the options before the program's one argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/gf1.h"

namespace host {

struct Options {
    std::string output;               // -o/--output: render offline to this WAV or FLAC file
    uint32_t rate = 44100;            // --rate: rate of that file
    std::string audio = "default";    // --audio: default, a device name, or null
    uint32_t latencyMs = 40;          // --latency
    machine::Nanoseconds length = 0;  // --length: music per module before Esc; 0 = unlimited
    machine::CardSettings card;       // --card PORT,IRQ,KB
    bool noAutoexec = false;          // --no-autoexec
    std::string screenDump;           // --screen-dump FILE
    std::string record;               // --record FILE: the real-time card output, also to a file
    bool help = false;                // -h/--help
    bool version = false;             // -V/--version
    // The program's command line after its name: everything from the first non-option on.
    std::vector<std::string> programArguments;
};

// The exit status of a bad command line.
inline constexpr int EXIT_BAD_OPTIONS = 2;

// Parses argv[1..argc-1]. On failure returns false with one line (no line end) in `error`.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// "PORT,IRQ,KB" with the port in hex, e.g. "240,5,512".
bool ParseCardSettings(const std::string& text, machine::CardSettings& card, std::string& error);

// The usage of the emulated PC (for --help) and its version line (for --version).
std::string UsageText(const std::string& programName);
std::string VersionText();

}  // namespace host
