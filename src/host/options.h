// The emulated PC's own command line: its options, anywhere among the modules ("--" ends them),
// and the modules (or one wildcard pattern or @list) that become the program's argument.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/sound_format.h"
#include "machine/card_settings.h"
#include "machine/clock.h"

namespace host {

struct Options {
    std::string output;                 // -o/--output: render offline to this file, "-" or DIR/
    std::optional<SoundFormat> format;  // --format: the file's kind, else its extension's
    uint32_t rate = 44100;              // --rate: rate of that file
    bool rateGiven = false;             // --rate was given (Opus otherwise takes 48000 Hz)
    double gainDb = 0;                  // --gain: the output stage's gain in dB
    unsigned jobs = 0;                  // --jobs: modules rendered at once into DIR/; 0 = cores
    std::string audio = "default";      // --audio: default, a device name, or null
    uint32_t latencyMs = 40;            // --latency
    machine::Nanoseconds length = 0;    // --length: music per module before Esc; 0 = unlimited
    machine::CardSettings card;         // --card PORT,IRQ,KB
    bool noAutoexec = false;            // --no-autoexec
    std::string screenDump;             // --screen-dump FILE
    std::string record;                 // --record FILE: the real-time card output, also to a file
    bool info = false;                  // --info: describe the modules instead of playing them
    int32_t loops = -1;              // --loops: more times through a looping song's repeated part
    machine::Nanoseconds start = 0;  // --start: music skipped at the start of each module
    bool shuffle = false;            // --shuffle[=SEED]: the modules in random order
    std::optional<uint64_t> shuffleSeed;
    bool help = false;     // -h/--help
    bool version = false;  // -V/--version
    // Everything that is not an option, in order: the modules (or a pattern, or an @list).
    std::vector<std::string> programArguments;
};

// One option of the command line. `apply` sets it from its value (empty for an option without
// one); false with the reason in `why` when the value is not one it takes. The table is also the
// source of --help, of the manual page and of the shell completion.
struct OptionSpec {
    std::string_view longName;
    char shortName;              // 0: none
    std::string_view valueName;  // empty: the option takes no value; "[=X]": only as --name=X
    std::string_view help;       // one line
    bool (*apply)(const std::string& value, Options& options, std::string& why);
};
std::span<const OptionSpec> OptionTable();

// The exit status of a bad command line.
inline constexpr int EXIT_BAD_OPTIONS = 2;

// Parses argv[1..argc-1]. On failure returns false with one line (no line end) in `error`.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// "PORT,IRQ,KB" with the port in hex, e.g. "240,5,512".
bool ParseCardSettings(const std::string& text, machine::CardSettings& card, std::string& error);

// The usage of the emulated PC (for --help) and its version line (for --version).
std::string UsageText(const std::string& programName);
std::string VersionText();
// "  -o, --output FILE" for the help text and the manual page.
std::string OptionSynopsis(const OptionSpec& option);

// The text of the keys, one line, shared by --help and the manual page.
inline constexpr std::string_view KEYS_TEXT =
    "Esc next module, Ctrl+Esc (or Ctrl+\\) stop, Space mute, + - volume, Up/Down channel, "
    "Left/Right row, PgUp/PgDn order, S DOS shell, p pause (the whole PC), Ctrl+Z suspend.";

}  // namespace host
