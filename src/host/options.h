// The emulated PC's own command line: the options before the program's one argument.
#pragma once

#include <cstdint>
#include <optional>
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
    bool info = false;                // --info: describe the files instead of playing
    int32_t loops = -1;  // --loops: repeats of a looping song's repeated part; -1 = unset
    machine::Nanoseconds start = 0;  // --start: music skipped at the start of each module
    bool shuffle = false;            // --shuffle[=SEED]: the playlist in random order
    std::optional<uint64_t> shuffleSeed;
    bool help = false;     // -h/--help
    bool version = false;  // -V/--version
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
