/*
 * Turns the command line into an Options record and builds the help and version texts.
 * ParseOptions walks the arguments and gives each option to ParseOne, which finds its entry in the
 * OPTIONS table, settles where its value comes from and calls the entry's apply function. That
 * function stores the value or gives a reason, which ParseOne wraps into the error message.
 * Parsing stops at the first error, and what earlier arguments stored stays in the record. The
 * help is made from the same table, so a new entry shows up there by itself.
 */
#include "host/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include "machine/pc_devices.h"

namespace host {
namespace {

constexpr uint32_t MIN_RATE = 8000;
constexpr uint32_t MAX_RATE = 384000;
constexpr uint32_t MIN_LATENCY_MS = 1;
constexpr uint32_t MAX_LATENCY_MS = 2000;
// A day of music per module is more than any song needs and keeps card time far from overflow.
constexpr machine::Nanoseconds MAX_LENGTH = 24 * 3600 * machine::NS_PER_SECOND;
constexpr uint32_t MAX_PORT = 0xFF0;
constexpr uint32_t MAX_LOOPS = 1000;
// The lines a GF1's set-up can latch, but for 2: on the PC that is where the second interrupt
// controller is chained to the first, and no interrupt arrives there as line 2.
constexpr std::array<uint8_t, 6> CARD_IRQS = {3, 5, 7, 11, 12, 15};
constexpr std::array<uint32_t, 4> CARD_KILOBYTES = {256, 512, 768, 1024};

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "12x" fails the end test, as does "0x220" in base 16. Signs are refused, and a value beyond 32
// bits is reported through ec.
std::optional<uint32_t> ParseUnsigned(std::string_view text, int base = 10) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
    return value;
}

// Decimal seconds with up to nine places, e.g. "20" or "2.5", as exact nanoseconds.
std::optional<machine::Nanoseconds> ParseSeconds(std::string_view text) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    // Either side of the dot may be missing, so "2." and ".5" are accepted, but "." alone and the
    // empty text are not.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    // Nine places are whole nanoseconds; a tenth would bring scale down to zero and be lost.
    if (fraction.size() > 9) return std::nullopt;
    std::optional<uint32_t> seconds = whole.empty() ? 0 : ParseUnsigned(whole);
    if (!seconds) return std::nullopt;
    machine::Nanoseconds nanoseconds = 0;
    machine::Nanoseconds scale = machine::NS_PER_SECOND;
    // For "2.5" scale drops to 100,000,000 and the digit adds 500,000,000, which gives
    // 2,500,000,000 ns in all. Integers keep this exact where a double might round.
    for (char c : fraction) {
        if (c < '0' || c > '9') return std::nullopt;
        scale /= 10;
        nanoseconds += (c - '0') * scale;
    }
    if (*seconds > MAX_LENGTH / machine::NS_PER_SECOND) return std::nullopt;
    return *seconds * machine::NS_PER_SECOND + nanoseconds;
}

template <typename T, size_t N>
bool OneOf(const std::array<T, N>& values, uint32_t value) {
    for (T v : values) {
        if (v == value) return true;
    }
    return false;
}

constexpr double MIN_GAIN_DB = -60;
constexpr double MAX_GAIN_DB = 30;
constexpr unsigned MAX_JOBS = 256;

// Returns whether the value can serve as a name and sets the reason if not. Only emptiness is
// tested here; whether the file can be opened is not.
bool NeedsName(const std::string& value, std::string& why) {
    if (value.empty()) why = "a file name is needed";
    return !value.empty();
}

bool SetOutput(const std::string& value, Options& options, std::string& why) {
    options.output = value;
    return NeedsName(value, why);
}

bool SetFormat(const std::string& value, Options& options, std::string& why) {
    options.format = FormatNamed(value);
    // The reason lists the accepted names, so the message shows the user what to type.
    if (!options.format) why = FormatNames();
    return options.format.has_value();
}

bool SetRate(const std::string& value, Options& options, std::string& why) {
    auto rate = ParseUnsigned(value);
    if (!rate || *rate < MIN_RATE || *rate > MAX_RATE) {
        why = "a rate in Hz from 8000 to 384000";
        return false;
    }
    options.rate = *rate;
    // Lets a rate the user typed be told from the preset one, even when both are the same number.
    options.rateGiven = true;
    return true;
}

bool SetGain(const std::string& value, Options& options, std::string& why) {
    double gain = 0;
    // from_chars does not accept a leading plus, so "+6" is parsed from the 6 on.
    const char* begin = value.data() + (value.rfind('+', 0) == 0 ? 1 : 0);
    const char* end = value.data() + value.size();
    // The fixed format takes no exponent: "1e1" stops at the "e" and fails the end test.
    auto [at, ec] = std::from_chars(begin, end, gain, std::chars_format::fixed);
    // The range tests are negated on purpose: from_chars can read "nan", for which every
    // comparison is false, and this form refuses it where gain < MIN_GAIN_DB would let it through.
    if (begin == end || ec != std::errc() || at != end || !(gain >= MIN_GAIN_DB) ||
        !(gain <= MAX_GAIN_DB)) {
        why = "decibels from -60 to 30";
        return false;
    }
    options.gainDb = gain;
    return true;
}

bool SetJobs(const std::string& value, Options& options, std::string& why) {
    auto jobs = ParseUnsigned(value);
    if (!jobs || *jobs < 1 || *jobs > MAX_JOBS) {
        why = "from 1 to 256";
        return false;
    }
    options.jobs = *jobs;
    return true;
}

bool SetAudio(const std::string& value, Options& options, std::string& why) {
    options.audio = value;
    if (value.empty()) why = "default, a device name, or null";
    return !value.empty();
}

bool SetLatency(const std::string& value, Options& options, std::string& why) {
    auto latency = ParseUnsigned(value);
    if (!latency || *latency < MIN_LATENCY_MS || *latency > MAX_LATENCY_MS) {
        why = "milliseconds from 1 to 2000";
        return false;
    }
    options.latencyMs = *latency;
    return true;
}

bool SetLength(const std::string& value, Options& options, std::string& why) {
    auto length = ParseSeconds(value);
    // Zero is refused here, while SetStart accepts it as the beginning of the song.
    if (!length || *length <= 0) {
        why = "seconds of music, more than 0, up to a day";
        return false;
    }
    options.length = *length;
    return true;
}

bool SetCard(const std::string& value, Options& options, std::string& why) {
    return ParseCardSettings(value, options.card, why);
}

bool SetScreenDump(const std::string& value, Options& options, std::string& why) {
    options.screenDump = value;
    return NeedsName(value, why);
}

bool SetRecord(const std::string& value, Options& options, std::string& why) {
    options.record = value;
    return NeedsName(value, why);
}

bool SetLoops(const std::string& value, Options& options, std::string& why) {
    auto loops = ParseUnsigned(value);
    // Zero is a valid count, so only the upper end is tested; the limit also makes the cast to a
    // signed type lossless.
    if (!loops || *loops > MAX_LOOPS) {
        why = "a count of repeats from 0 to 1000";
        return false;
    }
    options.loops = static_cast<int32_t>(*loops);
    return true;
}

bool SetStart(const std::string& value, Options& options, std::string& why) {
    auto start = ParseSeconds(value);
    if (!start) {
        why = "seconds of music, up to a day";
        return false;
    }
    options.start = *start;
    return true;
}

bool SetShuffle(const std::string& value, Options& options, std::string& why) {
    // Set before the value is looked at, because a bare --shuffle arrives with an empty value and
    // leaves shuffleSeed untouched.
    options.shuffle = true;
    if (value.empty()) return true;
    uint64_t seed = 0;
    // Seeds may use 64 bits, more than ParseUnsigned can return.
    auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (ec != std::errc() || at != value.data() + value.size()) {
        why = "a seed is a whole number";
        return false;
    }
    options.shuffleSeed = seed;
    return true;
}

// Each entry holds the long name, the short letter or 0, the value's name, the help text and the
// function that applies it. The value's name also steers ParseOne: empty means no value, a leading
// "[" an optional one, anything else a required one. The lambdas return the result of their
// assignment, so they set the flag and report success in one step. The help lists the entries in
// this order.
const OptionSpec OPTIONS[] = {
    {"output", 'o', "FILE", "render to FILE, - (stdout) or DIR/ (one per module)", SetOutput},
    {"format", 0, "NAME", "wav, flac, ogg, opus, mp3 or aiff (else by extension)", SetFormat},
    {"rate", 0, "HZ", "sample rate of that file (44100; Opus 48000)", SetRate},
    {"gain", 0, "DB", "output gain in dB, -60 to 30 (0); loud peaks saturate", SetGain},
    {"jobs", 0, "N", "with -o DIR/: modules rendered at once (one per core)", SetJobs},
    {"audio", 0, "DEVICE", "sound device: default, a device name, or null", SetAudio},
    {"latency", 0, "MS", "how far the music runs ahead of the speaker (40)", SetLatency},
    {"length", 0, "SECONDS", "press Esc after that much music of each module", SetLength},
    {"card", 0, "PORT,IRQ,KB", "the card: port (hex), line, memory KB (220,11,1024)", SetCard},
    {"no-autoexec", 0, "", "do not put ULTRASND into the environment",
     [](const std::string&, Options& options, std::string&) { return options.noAutoexec = true; }},
    {"screen-dump", 0, "FILE", "write the text screen as UTF-8 when each module ends",
     SetScreenDump},
    {"record", 0, "FILE", "while playing, also write what the card plays to FILE", SetRecord},
    {"loops", 0, "N", "play a looping song's repeat N more times (render: 0)", SetLoops},
    {"start", 0, "SECONDS", "begin each module that far into its music", SetStart},
    {"shuffle", 0, "[=SEED]", "the modules in random order (repeatable)", SetShuffle},
    {"info", 0, "", "describe the modules (format, length, end)",
     [](const std::string&, Options& options, std::string&) { return options.info = true; }},
    {"help", 'h', "", "show this text",
     [](const std::string&, Options& options, std::string&) { return options.help = true; }},
    {"version", 'V', "", "show the version",
     [](const std::string&, Options& options, std::string&) { return options.version = true; }},
};

// Names must match in full, so abbreviations such as "--out" are not found and give null.
const OptionSpec* FindLong(std::string_view name) {
    for (const OptionSpec& candidate : OPTIONS) {
        if (candidate.longName == name) return &candidate;
    }
    return nullptr;
}

const OptionSpec* FindShort(char name) {
    for (const OptionSpec& candidate : OPTIONS) {
        // Entries without a short letter hold 0 and must not take part in the comparison.
        if (candidate.shortName != 0 && candidate.shortName == name) return &candidate;
    }
    return nullptr;
}

// One option at argv[i] (its value may be the next argument: `i` then moves past it).
bool ParseOne(int argc, const char* const* argv, int& i, Options& options, std::string& error) {
    // ParseOptions passes only arguments of at least two characters that begin with "-", so arg[1]
    // exists.
    const std::string_view arg = argv[i];
    const OptionSpec* option = nullptr;
    std::optional<std::string> value;
    std::string shown;
    if (arg[1] == '-') {
        std::string_view body = arg.substr(2);
        // Splits at the first equals sign, so the value may contain more of them: "--output=a=b"
        // names the file "a=b".
        const size_t equals = body.find('=');
        if (equals != std::string_view::npos) {
            value = std::string(body.substr(equals + 1));
            body = body.substr(0, equals);
        }
        shown = "--" + std::string(body);
        option = FindLong(body);
    } else {
        shown = std::string(arg.substr(0, 2));
        option = FindShort(arg[1]);
        // Text right after the letter is its value, as in "-oFILE". For a letter that takes no
        // value the whole argument is refused, so short options cannot be bundled as "-hV".
        if (option != nullptr && arg.size() > 2) {
            if (option->valueName.empty()) {
                error = "unknown option " + std::string(arg) + " (try --help)";
                return false;
            }
            value = std::string(arg.substr(2));
        }
    }
    if (option == nullptr) {
        error = "unknown option " + shown + " (try --help)";
        return false;
    }
    // An optional value counts only when joined by "="; in "--shuffle 5" the 5 is left over and
    // becomes a module argument.
    const bool optionalValue = option->valueName.starts_with("[");
    const bool takesValue = !option->valueName.empty() && !optionalValue;
    // "--output=" does have a value, an empty one, so it passes here and is refused by SetOutput.
    if (takesValue && !value) {
        if (i + 1 >= argc) {
            error = "option " + shown + " needs a value (try --help)";
            return false;
        }
        // The next argument is taken whatever it looks like, so "--gain -6" and "-o -" work.
        // Moving i keeps the loop in ParseOptions from reading it a second time.
        value = argv[++i];
    } else if (!takesValue && !optionalValue && value) {
        error = "option " + shown + " takes no value";
        return false;
    }
    std::string why;
    if (!option->apply(value.value_or(""), options, why)) {
        // A value is present whenever apply fails, since the flags and a bare --shuffle succeed;
        // an option that can fail without a value would break the dereference. The message gives
        // the long name even if the short letter was typed.
        error = "bad value for --" + std::string(option->longName) + ": \"" + *value + "\" (" +
                why + ")";
        return false;
    }
    return true;
}

}  // namespace

// Splits the text into three fields and checks them in order. The card is written only after all
// three pass, so a failed call leaves it unchanged.
bool ParseCardSettings(const std::string& text, machine::CardSettings& card, std::string& error) {
    std::array<std::string_view, 3> fields;
    std::string_view rest = text;
    for (size_t i = 0; i < fields.size(); ++i) {
        const size_t comma = rest.find(',');
        // A comma must be missing at the last field and only there: "220,11" fails at the second
        // field for lack of one, "220,11,1024,5" at the third for having one.
        if ((comma == std::string_view::npos) != (i == fields.size() - 1)) {
            error = "PORT,IRQ,KB: port in hex, interrupt line, sound memory in KB";
            return false;
        }
        fields[i] = rest.substr(0, comma);
        if (comma != std::string_view::npos) rest = rest.substr(comma + 1);
    }
    auto port = ParseUnsigned(fields[0], 16);
    // The field is read as hex, so "220" is 544, a multiple of 16, and passes, while "225" does
    // not.
    if (!port || *port > MAX_PORT || *port % 0x10 != 0) {
        error = "the port is a hex multiple of 10 up to FF0";
        return false;
    }
    // Asked only once the port is known to be in range and aligned. The message repeats the port
    // as the user typed it.
    if (const machine::DevicePorts* device = machine::DeviceUnderCard(*port)) {
        error = "a card at port " + std::string(fields[0]) + " would share ports with the PC's " +
                device->name;
        return false;
    }
    auto irq = ParseUnsigned(fields[1]);
    if (!irq || !OneOf(CARD_IRQS, *irq)) {
        error = irq && *irq == hw::pic::CASCADE_LINE
                    ? "interrupt line 2 chains the PC's second interrupt controller and never "
                      "reaches the card's handler; the interrupt line is one of 3, 5, 7, 11, 12, 15"
                    : "the interrupt line is one of 3, 5, 7, 11, 12, 15";
        return false;
    }
    auto kilobytes = ParseUnsigned(fields[2]);
    if (!kilobytes || !OneOf(CARD_KILOBYTES, *kilobytes)) {
        error = "the sound memory is 256, 512, 768 or 1024 KB";
        return false;
    }
    // The checks above bound the port by FF0 and the line by 15, so the narrowing casts lose
    // nothing.
    card.basePort = static_cast<uint16_t>(*port);
    card.irq = static_cast<uint8_t>(*irq);
    card.dramKilobytes = *kilobytes;
    return true;
}

std::span<const OptionSpec> OptionTable() {
    return OPTIONS;
}

// Starts at 1 to pass over the program's name. Options and modules may be mixed, and modules keep
// their order.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Only the first "--" is swallowed; a second one is taken as a module, like everything
        // after the first.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.programArguments.emplace_back(arg);  // a module ("-" included)
        } else if (!ParseOne(argc, argv, i, options, error)) {
            return false;
        }
    }
    return true;
}

std::string OptionSynopsis(const OptionSpec& option) {
    // Four blanks stand in for a missing "-o, ", so the long names line up below each other in the
    // help.
    std::string text = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    text += "--" + std::string(option.longName);
    if (option.valueName.starts_with("[")) {
        text += std::string(option.valueName);  // an optional value joins the name
    } else if (!option.valueName.empty()) {
        text += " " + std::string(option.valueName);
    }
    return text;
}

std::string UsageText(const std::string& programName) {
    constexpr size_t HELP_COLUMN = 26;
    std::string text = "Usage: " + programName +
                       " [options] MODULE... | PATTERN | @LIST\n"
                       "Plays MOD and S3M modules on an emulated PC with a Gravis Ultrasound.\n"
                       "Options may stand before or after the modules; -- ends them.\n";
    for (const OptionSpec& option : OPTIONS) {
        std::string line = "  " + OptionSynopsis(option);
        // Pads to the help column but leaves at least one blank after a longer synopsis. The line
        // for --card is 24 characters long and is filled up to 26.
        line.resize(std::max(line.size() + 1, HELP_COLUMN), ' ');
        text += line + std::string(option.help) + "\n";
    }
    // The keys, wrapped at the width of a terminal.
    std::string line = "Keys:";
    std::string_view rest = KEYS_TEXT;
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        // The extra 1 is the blank that joins the word to the line. A full line is written out
        // before the word is added, so words are never split.
        if (line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            // This blank and the one put before each word indent the continuation lines by two.
            line = " ";
        }
        line += " " + std::string(word);
        rest = space == std::string_view::npos ? "" : rest.substr(space + 1);
    }
    // The loop writes a line only when the next word does not fit, so the last one is still
    // waiting here.
    return text + line + "\n";
}

std::string VersionText() {
    return "ZIRK v1.01\xC3\x9F (Zirkophone) on an emulated PC with a Gravis Ultrasound\n";
}

}  // namespace host
