/*
 * Exercises the command-line parser through its public results: the filled-in options when parsing
 * succeeds, one line of error text when it fails. Most tests go through one helper that turns a
 * short word list into an argument vector, and a parameterised suite runs a table of refused
 * command lines. Two further tests call the card-setting parser directly, one of them comparing
 * its verdict with an emulated PC built for each base port. The last test checks the usage text
 * against the option table, so that the two cannot drift apart unnoticed.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/pc_devices.h"

namespace host {
namespace {

// Everything one parse yields, kept together so that a failed check on `ok` can print `error`
// beside it.
struct Parsed {
    bool ok;
    Options options;
    std::string error;
};

// Takes the words after the program name. The list is passed by value because the name is inserted
// in front, as in main's argv. No null pointer is appended, so the count passed along is the
// parser's only bound.
Parsed Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "zirk");
    Parsed parsed;
    parsed.ok =
        ParseOptions(static_cast<int>(args.size()), args.data(), parsed.options, parsed.error);
    return parsed;
}

TEST(Options, DefaultsWithOnlyTheProgramArgument) {
    const Parsed p = Parse({"song.mod"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.output, "");
    EXPECT_EQ(p.options.rate, 44100u);
    EXPECT_EQ(p.options.audio, "default");
    EXPECT_EQ(p.options.latencyMs, 40u);
    EXPECT_EQ(p.options.length, 0);
    EXPECT_EQ(p.options.card.basePort, 0x220);
    EXPECT_EQ(p.options.card.irq, 11);
    EXPECT_EQ(p.options.card.dramKilobytes, 1024u);
    EXPECT_FALSE(p.options.noAutoexec);
    EXPECT_EQ(p.options.screenDump, "");
    EXPECT_FALSE(p.options.help);
    EXPECT_FALSE(p.options.version);
    EXPECT_EQ(p.options.programArguments, std::vector<std::string>{"song.mod"});
}

TEST(Options, EachOptionInEachSpelling) {
    const Parsed p = Parse({"-o", "out.wav", "--rate", "48000", "--audio=null", "--latency", "25",
                            "--length", "20", "--card", "240,5,512", "--no-autoexec",
                            "--screen-dump=screen.txt", "@list.txt"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.output, "out.wav");
    EXPECT_EQ(p.options.rate, 48000u);
    EXPECT_EQ(p.options.audio, "null");
    EXPECT_EQ(p.options.latencyMs, 25u);
    EXPECT_EQ(p.options.length, 20 * machine::NS_PER_SECOND);
    EXPECT_EQ(p.options.card.basePort, 0x240);
    EXPECT_EQ(p.options.card.irq, 5);
    EXPECT_EQ(p.options.card.dramKilobytes, 512u);
    EXPECT_TRUE(p.options.noAutoexec);
    EXPECT_EQ(p.options.screenDump, "screen.txt");
    EXPECT_EQ(p.options.programArguments, std::vector<std::string>{"@list.txt"});

    EXPECT_EQ(Parse({"--output=a.flac", "x"}).options.output, "a.flac");
    EXPECT_EQ(Parse({"-oa.wav", "x"}).options.output, "a.wav");
    EXPECT_EQ(Parse({"--output", "b.wav", "x"}).options.output, "b.wav");
    // Help and version need no module beside them.
    EXPECT_TRUE(Parse({"-h"}).options.help);
    EXPECT_TRUE(Parse({"--help"}).options.help);
    EXPECT_TRUE(Parse({"-V"}).options.version);
    EXPECT_TRUE(Parse({"--version"}).options.version);
}

TEST(Options, LengthIsExactDecimalSeconds) {
    // Lengths are held as whole nanoseconds, so these comparisons are exact: 2.5 s is 2.5 * 10^9 =
    // 2'500'000'000. The digit before the point may be left out, as in .25.
    EXPECT_EQ(Parse({"--length", "2.5"}).options.length, 2'500'000'000);
    EXPECT_EQ(Parse({"--length", "0.001"}).options.length, 1'000'000);
    EXPECT_EQ(Parse({"--length", ".25"}).options.length, 250'000'000);
}

TEST(Options, OptionsMayFollowTheModulesAndDoubleDashEndsThem) {
    using Names = std::vector<std::string>;
    // Options stand before, between and after the modules here; the names left over must keep
    // their order.
    Parsed p = Parse({"--audio", "null", "song.mod", "-o", "x.wav", "b.s3m", "--length=2"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.output, "x.wav");
    EXPECT_EQ(p.options.audio, "null");
    EXPECT_EQ(p.options.length, 2 * machine::NS_PER_SECOND);
    EXPECT_EQ(p.options.programArguments, (Names{"song.mod", "b.s3m"}));

    p = Parse({"a.mod", "--", "-weird.mod", "--rate", "-o"});
    ASSERT_TRUE(p.ok) << p.error;
    // The --rate after the double dash is a module name, so the rate keeps its default, and the
    // final -o does not fail for want of a value.
    EXPECT_EQ(p.options.rate, 44100u);
    EXPECT_EQ(p.options.programArguments, (Names{"a.mod", "-weird.mod", "--rate", "-o"}));

    // A lone "-" is a name; the value of an option may look like one.
    p = Parse({"-", "-o", "-", "--", "--"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.output, "-");
    // The first "--" ends the options and is dropped; the second comes after that end and is kept
    // as a name.
    EXPECT_EQ(p.options.programArguments, (Names{"-", "--"}));

    p = Parse({"--no-autoexec"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options.programArguments.empty());
}

TEST(Options, FormatGainAndJobs) {
    // Format names are accepted in capitals too, and -6.5 is taken as the value of --gain although
    // it starts with a dash.
    Parsed p = Parse({"--format", "FLAC", "--gain", "-6.5", "--jobs", "4", "x"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.format, SoundFormat::FLAC);
    EXPECT_DOUBLE_EQ(p.options.gainDb, -6.5);
    EXPECT_EQ(p.options.jobs, 4u);
    // Tells a rate the user asked for from the default, which the value alone cannot show when
    // someone asks for 44100.
    EXPECT_FALSE(p.options.rateGiven);
    EXPECT_DOUBLE_EQ(Parse({"--gain=+12", "x"}).options.gainDb, 12);
    // 30 is the highest whole gain accepted: the refused cases below include 31.
    EXPECT_DOUBLE_EQ(Parse({"--gain", "30", "x"}).options.gainDb, 30);
    EXPECT_EQ(Parse({"--format=oga", "x"}).options.format, SoundFormat::OGG);
    EXPECT_TRUE(Parse({"--rate", "48000", "x"}).options.rateGiven);
}

TEST(Options, LoopsStartShuffleAndInfo) {
    Parsed p = Parse({"x"});
    EXPECT_EQ(p.options.loops, -1);  // not given: renders then take 0, real time none
    EXPECT_EQ(p.options.start, 0);
    EXPECT_FALSE(p.options.shuffle);
    EXPECT_FALSE(p.options.info);
    p = Parse({"--loops", "3", "--start", "12.5", "--shuffle", "--info", "x"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.loops, 3);
    EXPECT_EQ(p.options.start, 12'500'000'000);
    EXPECT_TRUE(p.options.shuffle);
    // Without a seed the field stays empty rather than zero, so a seed of 0 remains
    // distinguishable from none.
    EXPECT_FALSE(p.options.shuffleSeed.has_value());
    EXPECT_TRUE(p.options.info);
    // The seed only joined to the name: a word after --shuffle is a module.
    p = Parse({"--shuffle=42", "--loops=0", "x"});
    // An empty optional never equals a number, so this also proves that a seed was stored.
    EXPECT_EQ(p.options.shuffleSeed, 42u);
    EXPECT_EQ(p.options.loops, 0);
    p = Parse({"--shuffle", "42"});
    EXPECT_FALSE(p.options.shuffleSeed.has_value());
    EXPECT_EQ(p.options.programArguments, std::vector<std::string>{"42"});
}

// One refused command line, without the program name, which Parse adds.
struct BadCase {
    std::vector<const char*> args;
    const char* message;  // a part of the one-line error
};

class BadOptions : public testing::TestWithParam<BadCase> {};

// The message is matched as a fragment, so the wording around it may change. The last check holds
// the error to a single line without a trailing newline.
TEST_P(BadOptions, AreRefusedWithOneLine) {
    const Parsed p = Parse(GetParam().args);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(GetParam().message), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
}

// Most rows break one thing and carry a module "x", so that the fault under test is the only
// oddity. Several sit just past a limit: 31 for --gain, 0 and 257 for --jobs, -1 and 1001 for
// --loops. Short flags do not combine, so -hx is refused whole, and an empty joined value such as
// --output= is an error rather than a way to clear the option.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    testing::Values(
        BadCase{{"--bogus", "x"}, "unknown option --bogus"},
        BadCase{{"-x", "x"}, "unknown option -x"}, BadCase{{"-hx"}, "unknown option -hx"},
        BadCase{{"--help=yes"}, "takes no value"}, BadCase{{"-o"}, "needs a value"},
        BadCase{{"--rate"}, "needs a value"}, BadCase{{"--rate", "fast", "x"}, "--rate"},
        BadCase{{"--rate", "100", "x"}, "--rate"}, BadCase{{"--rate", "44100Hz", "x"}, "--rate"},
        BadCase{{"--latency", "0", "x"}, "--latency"},
        BadCase{{"--latency", "-5", "x"}, "--latency"}, BadCase{{"--length", "0", "x"}, "--length"},
        BadCase{{"--length", "1.2.3", "x"}, "--length"},
        BadCase{{"--length", "ten", "x"}, "--length"},
        BadCase{{"--length", "999999999", "x"}, "--length"}, BadCase{{"--audio=", "x"}, "--audio"},
        BadCase{{"--output=", "x"}, "--output"}, BadCase{{"--card", "220,11", "x"}, "PORT,IRQ,KB"},
        BadCase{{"--card", "220,11,1024,1", "x"}, "PORT,IRQ,KB"},
        BadCase{{"--card", "22G,11,1024", "x"}, "port"},
        BadCase{{"--card", "225,11,1024", "x"}, "port"},
        BadCase{{"--card", "220,4,1024", "x"}, "interrupt line"},
        BadCase{{"--card", "220,11,2048", "x"}, "256, 512, 768 or 1024"},
        BadCase{{"--card", "220,,1024", "x"}, "interrupt line"},
        // Line 2 is the cascade; ports the PC's own devices hold are not the card's.
        BadCase{{"--card", "220,2,1024", "x"}, "interrupt line 2 chains"},
        BadCase{{"--card", "20,11,1024", "x"}, "port 20 would share ports with the PC's interrupt"},
        BadCase{{"--card", "A0,11,1024", "x"}, "PC's second interrupt controller"},
        BadCase{{"--card", "40,11,1024", "x"}, "PC's interval timer"},
        BadCase{{"--format", "mod", "x"}, "wav, flac, ogg, opus, mp3 or aiff"},
        BadCase{{"--gain", "31", "x"}, "--gain"}, BadCase{{"--gain", "-61", "x"}, "--gain"},
        BadCase{{"--gain", "loud", "x"}, "--gain"}, BadCase{{"--gain", "3dB", "x"}, "--gain"},
        BadCase{{"--gain", "nan", "x"}, "--gain"}, BadCase{{"--gain=", "x"}, "--gain"},
        BadCase{{"--jobs", "0", "x"}, "--jobs"}, BadCase{{"--jobs", "257", "x"}, "--jobs"},
        BadCase{{"--loops", "-1", "x"}, "--loops"}, BadCase{{"--loops", "1001", "x"}, "--loops"},
        BadCase{{"--start", "soon", "x"}, "--start"}, BadCase{{"--shuffle=one", "x"}, "--shuffle"},
        BadCase{{"--info=yes"}, "takes no value"}));

TEST(Options, CardSettingsOfEveryMemorySizeAndLine) {
    for (uint32_t kb : {256u, 512u, 768u, 1024u}) {
        for (unsigned irq : {3u, 5u, 7u, 11u, 12u, 15u}) {
            // Declared inside the loop so that no value from an earlier combination can satisfy
            // the checks.
            machine::CardSettings card;
            std::string error;
            // Builds text such as 2A0,11,512: the port in hexadecimal without a prefix, the rest
            // in decimal.
            const std::string text = "2A0," + std::to_string(irq) + "," + std::to_string(kb);
            ASSERT_TRUE(ParseCardSettings(text, card, error)) << text << ": " << error;
            EXPECT_EQ(card.basePort, 0x2A0);
            EXPECT_EQ(card.irq, irq);
            EXPECT_EQ(card.dramKilobytes, kb);
        }
    }
}

// Every base port the option takes: the card answers all of its ports on the PC's bus exactly
// when the option lets it be placed there.
TEST(Options, CardPortsAreRefusedExactlyWhereThePcsDevicesHoldThem) {
    int refused = 0;
    // Visits 256 bases, 0 to 0xFF0 in steps of 16. The last step reaches 0x1000, well inside 16
    // bits, so the counter cannot wrap.
    for (uint16_t base = 0; base <= 0xFF0; base += 0x10) {
        machine::MachineSettings settings;
        settings.card = {base, 11, 256};
        const machine::Machine pc(settings);
        // The machine's own bus is the reference here. Both the device lookup and the option
        // parser must agree with it for each base, so a device added to the PC has to be known to
        // all three.
        const bool cardHasItsPorts = pc.bus.WindowOpen();
        EXPECT_EQ(machine::DeviceUnderCard(base) == nullptr, cardHasItsPorts) << std::hex << base;
        char text[16];
        // The longest text, FF0,11,256, takes 11 bytes with its terminator and fits the buffer.
        std::snprintf(text, sizeof text, "%X,11,256", base);
        machine::CardSettings card;
        std::string error;
        EXPECT_EQ(ParseCardSettings(text, card, error), cardHasItsPorts) << text << ": " << error;
        refused += cardHasItsPorts ? 0 : 1;
    }
    // Guards against agreement by accident: if nothing were ever refused, the comparisons above
    // could still all pass.
    EXPECT_EQ(refused, 3);  // 20h, 40h and A0h
}

// Every option of the table is in the help text, on one line of its own that fits a terminal.
TEST(Options, UsageHasOneLineForEveryOption) {
    const std::string usage = UsageText("zirk");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(usage.rfind("Usage: zirk [options] MODULE... | PATTERN | @LIST\n", 0), 0u);
    // Written out by hand, so that a name changed in the option table does not silently change
    // what is expected here.
    for (const char* option :
         {"-o, --output FILE", "--format NAME", "--rate HZ", "--gain DB", "--jobs N",
          "--audio DEVICE", "--latency MS", "--length SECONDS", "--card PORT,IRQ,KB",
          "--no-autoexec", "--screen-dump FILE", "-h, --help", "-V, --version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    size_t start = 0;
    std::vector<std::string> lines;
    // Collects each line without its newline; the loop ends when no further newline is found.
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(usage.substr(start, end - start));
    }
    for (const OptionSpec& option : OptionTable()) {
        // The two spaces are the indent of an option line. The closing space stops a synopsis from
        // matching a longer one that begins with the same characters.
        const std::string synopsis = "  " + OptionSynopsis(option) + " ";
        // Synopsis and help must share a line: help wrapped onto the next line counts 0, and an
        // option listed twice counts 2.
        const auto count = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(synopsis, 0) == 0 && line.find(option.help) != std::string::npos;
        });
        EXPECT_EQ(count, 1) << synopsis;
    }
    // 79 characters leave the last column of an 80-column terminal free.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
}  // namespace host
