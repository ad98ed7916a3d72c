#include "host/options.h"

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
// The lines a GF1's set-up can latch, but for 2: on the PC that is where the second interrupt
// controller is chained to the first, and no interrupt arrives there as line 2.
constexpr std::array<uint8_t, 6> CARD_IRQS = {3, 5, 7, 11, 12, 15};
constexpr std::array<uint32_t, 4> CARD_KILOBYTES = {256, 512, 768, 1024};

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
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (fraction.size() > 9) return std::nullopt;
    std::optional<uint32_t> seconds = whole.empty() ? 0 : ParseUnsigned(whole);
    if (!seconds) return std::nullopt;
    machine::Nanoseconds nanoseconds = 0;
    machine::Nanoseconds scale = machine::NS_PER_SECOND;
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

enum class Option {
    OUTPUT,
    RATE,
    AUDIO,
    LATENCY,
    LENGTH,
    CARD,
    NO_AUTOEXEC,
    SCREEN_DUMP,
    RECORD,
    HELP,
    VERSION
};

struct OptionName {
    std::string_view longName;
    char shortName;
    Option option;
    bool takesValue;
};

constexpr std::array<OptionName, 11> OPTION_NAMES = {{
    {"output", 'o', Option::OUTPUT, true},
    {"rate", 0, Option::RATE, true},
    {"audio", 0, Option::AUDIO, true},
    {"latency", 0, Option::LATENCY, true},
    {"length", 0, Option::LENGTH, true},
    {"card", 0, Option::CARD, true},
    {"no-autoexec", 0, Option::NO_AUTOEXEC, false},
    {"screen-dump", 0, Option::SCREEN_DUMP, true},
    {"record", 0, Option::RECORD, true},
    {"help", 'h', Option::HELP, false},
    {"version", 'V', Option::VERSION, false},
}};

bool Apply(const OptionName& name, const std::string& value, Options& options, std::string& error) {
    const std::string shown = "--" + std::string(name.longName);
    auto bad = [&](const std::string& why) {
        error = "bad value for " + shown + ": \"" + value + "\" (" + why + ")";
        return false;
    };
    switch (name.option) {
        case Option::OUTPUT:
            if (value.empty()) return bad("a file name is needed");
            options.output = value;
            return true;
        case Option::RATE: {
            auto rate = ParseUnsigned(value);
            if (!rate || *rate < MIN_RATE || *rate > MAX_RATE) {
                return bad("a rate in Hz from 8000 to 384000");
            }
            options.rate = *rate;
            return true;
        }
        case Option::AUDIO:
            if (value.empty()) return bad("default, a device name, or null");
            options.audio = value;
            return true;
        case Option::LATENCY: {
            auto latency = ParseUnsigned(value);
            if (!latency || *latency < MIN_LATENCY_MS || *latency > MAX_LATENCY_MS) {
                return bad("milliseconds from 1 to 2000");
            }
            options.latencyMs = *latency;
            return true;
        }
        case Option::LENGTH: {
            auto length = ParseSeconds(value);
            if (!length || *length <= 0) return bad("seconds of music, more than 0, up to a day");
            options.length = *length;
            return true;
        }
        case Option::CARD: {
            std::string why;
            if (!ParseCardSettings(value, options.card, why)) return bad(why);
            return true;
        }
        case Option::NO_AUTOEXEC: options.noAutoexec = true; return true;
        case Option::SCREEN_DUMP:
            if (value.empty()) return bad("a file name is needed");
            options.screenDump = value;
            return true;
        case Option::RECORD:
            if (value.empty()) return bad("a file name is needed");
            options.record = value;
            return true;
        case Option::HELP: options.help = true; return true;
        case Option::VERSION: options.version = true; return true;
    }
    return false;
}

const OptionName* FindLong(std::string_view name) {
    for (const OptionName& candidate : OPTION_NAMES) {
        if (candidate.longName == name) return &candidate;
    }
    return nullptr;
}

const OptionName* FindShort(char name) {
    for (const OptionName& candidate : OPTION_NAMES) {
        if (candidate.shortName != 0 && candidate.shortName == name) return &candidate;
    }
    return nullptr;
}

}  // namespace

bool ParseCardSettings(const std::string& text, machine::CardSettings& card, std::string& error) {
    std::array<std::string_view, 3> fields;
    std::string_view rest = text;
    for (size_t i = 0; i < fields.size(); ++i) {
        const size_t comma = rest.find(',');
        if ((comma == std::string_view::npos) != (i == fields.size() - 1)) {
            error = "PORT,IRQ,KB: port in hex, interrupt line, sound memory in KB";
            return false;
        }
        fields[i] = rest.substr(0, comma);
        if (comma != std::string_view::npos) rest = rest.substr(comma + 1);
    }
    auto port = ParseUnsigned(fields[0], 16);
    if (!port || *port > MAX_PORT || *port % 0x10 != 0) {
        error = "the port is a hex multiple of 10 up to FF0";
        return false;
    }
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
    card.basePort = static_cast<uint16_t>(*port);
    card.irq = static_cast<uint8_t>(*irq);
    card.dramKilobytes = *kilobytes;
    return true;
}

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;  // the program's argument ("-" included)

        const OptionName* name = nullptr;
        std::optional<std::string> value;
        std::string shown;
        if (arg[1] == '-') {
            std::string_view body = arg.substr(2);
            const size_t equals = body.find('=');
            if (equals != std::string_view::npos) {
                value = std::string(body.substr(equals + 1));
                body = body.substr(0, equals);
            }
            shown = "--" + std::string(body);
            name = FindLong(body);
        } else {
            shown = std::string(arg.substr(0, 2));
            name = FindShort(arg[1]);
            if (name != nullptr && arg.size() > 2) {
                if (!name->takesValue) {
                    error = "unknown option " + std::string(arg) + " (try --help)";
                    return false;
                }
                value = std::string(arg.substr(2));
            }
        }
        if (name == nullptr) {
            error = "unknown option " + shown + " (try --help)";
            return false;
        }
        if (name->takesValue && !value) {
            if (i + 1 >= argc) {
                error = "option " + shown + " needs a value (try --help)";
                return false;
            }
            value = argv[++i];
        } else if (!name->takesValue && value) {
            error = "option " + shown + " takes no value";
            return false;
        }
        if (!Apply(*name, value.value_or(""), options, error)) return false;
    }
    options.programArguments.assign(argv + i, argv + argc);
    return true;
}

std::string UsageText(const std::string& programName) {
    return "Usage: " + programName +
           " [options] MODULE | PATTERN | @LIST\n"
           "Plays MOD and S3M modules on an emulated PC with a Gravis Ultrasound.\n"
           "The emulated PC takes its options before the program's one argument:\n"
           "  -o, --output FILE     render to a WAV (or .flac) file as fast as the host can,\n"
           "                        instead of the device\n"
           "      --rate HZ         rate of that file (44100)\n"
           "      --audio DEVICE    sound device: default, a device name, or null (real time,\n"
           "                        no sound)\n"
           "      --latency MS      how far the music runs ahead of the loudspeaker (40)\n"
           "      --length SECONDS  press Esc after that much music of each module\n"
           "      --card PORT,IRQ,KB  the emulated card: base port (hex), interrupt line,\n"
           "                        sound memory in KB (220,11,1024)\n"
           "      --no-autoexec     do not put ULTRASND into the environment\n"
           "      --screen-dump FILE  write the text screen as UTF-8 text when each module ends\n"
           "      --record FILE     while playing in real time, also write what the card plays\n"
           "                        to a WAV (or .flac) file\n"
           "  -h, --help            show this text\n"
           "  -V, --version         show the version\n"
           "  --                    end of options\n"
           "Keys: Esc next module, Ctrl+Esc (or Ctrl+\\) stop, Space mute, + - volume,\n"
           "Up/Down channel, Left/Right row, PgUp/PgDn order, S DOS shell, Ctrl+Z suspend.\n";
}

std::string VersionText() {
    return "ZIRK v1.01\xC3\x9F (Zirkophone) on an emulated PC with a Gravis Ultrasound\n";
}

}  // namespace host
