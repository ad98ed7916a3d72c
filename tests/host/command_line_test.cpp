// The command line a Linux user types: several modules, options after them, "--", "-o -" in a
// pipe, every output format, --gain, and -o DIR/ with --jobs.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "host/gain_stage.h"
#include "zirk_process.h"

namespace host {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A short MOD: one note of `sample` held for `rows` rows at speed 6 (50 ms a row).
void WriteShortSong(const TempDir& dir, const std::string& name, int rows, int note = 24,
                    int volume = 0x40, const std::string& title = "zirk fixture") {
    kit::ModSpec spec;
    spec.title = title;
    spec.samples.push_back(kit::Looped(kit::SineSample(32), 0, 32));
    spec.samples.back().volume = volume;
    spec.orders = {0};
    spec.patterns.push_back(kit::Pattern(64, 4));
    static const char* NOTES[] = {"C-1", "C-2", "C-3"};
    spec.patterns[0].At(0, 0) = kit::Note(NOTES[note / 12 - 1], 1);
    spec.patterns[0].At(rows - 1, 1) = kit::Note("---", 0, 'D', 0);
    ASSERT_TRUE(kit::WriteFile(dir.Path() / name, kit::BuildMod(spec)));
}

std::vector<int16_t> WavSamples(const std::string& bytes) {
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

TEST(CommandLine, SeveralModulesPlayInTurnIntoOneFile) {
    TempDir dir;
    WriteShortSong(dir, "A.MOD", 16);
    WriteShortSong(dir, "B.MOD", 32);
    const Outcome one = Zirk(dir, {"-o", "a.wav", "A.MOD"});
    ASSERT_EQ(one.status, 0) << one.err;
    const Outcome two = Zirk(dir, {"-o", "b.wav", "B.MOD"});
    ASSERT_EQ(two.status, 0) << two.err;
    // Options before, between and after the modules.
    const Outcome both = Zirk(dir, {"a.mod", "-o", "both.wav", "b.mod", "--rate=44100"});
    ASSERT_EQ(both.status, 0) << both.err;
    // The first loading line is on the console, the next on the first module's screen.
    EXPECT_NE(both.out.find("Loading A.MOD\n"), std::string::npos) << both.out;
    const int64_t a = WavFrames(ReadText(dir / "a.wav"));
    const int64_t b = WavFrames(ReadText(dir / "b.wav"));
    EXPECT_GT(b, a);
    EXPECT_NEAR(static_cast<double>(WavFrames(ReadText(dir / "both.wav"))),
                static_cast<double>(a + b), 44100 * 0.05);
    // The launcher's own list leaves nothing behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{".stderr", ".stdout", "A.MOD", "B.MOD", "a.wav",
                                            "b.wav", "both.wav"}));
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    TempDir dir;
    WriteShortSong(dir, "-O.MOD", 8);
    const Outcome run = Zirk(dir, {"-o", "x.wav", "--", "-o.mod"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Loading -O.MOD"), std::string::npos) << run.out;
    EXPECT_GT(WavFrames(ReadText(dir / "x.wav")), 0);
}

// "-o -" writes the WAV to standard output and nothing else: the program's text goes to
// standard error. Into a pipe the header's sizes are unknown; the samples are those of a file.
TEST(CommandLine, StandardOutputCarriesTheWavAlone) {
    TempDir dir;
    WriteShortSong(dir, "A.MOD", 16);
    const Outcome file = Zirk(dir, {"-o", "a.wav", "A.MOD"});
    ASSERT_EQ(file.status, 0);
    const std::string wav = ReadText(dir / "a.wav");

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        if (chdir(dir.Path().c_str()) != 0) _exit(126);
        unsetenv("ULTRASND");
        execl(ZIRK_EXECUTABLE, ZIRK_EXECUTABLE, "-o", "-", "A.MOD", nullptr);
        _exit(127);
    }
    close(ends[1]);
    std::string piped;
    char buffer[65536];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, n);
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(piped.size(), wav.size());
    EXPECT_EQ(piped.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(piped.substr(40, 4), std::string(4, '\xFF'));
    EXPECT_TRUE(piped.substr(44) == wav.substr(44));
    EXPECT_NE(ReadText(dir / "err.txt").find("Loading A.MOD"), std::string::npos);
}

// "--screen-dump -" puts the end screens on standard output alone, as a file would hold them.
TEST(CommandLine, ScreenDumpToStandardOutput) {
    TempDir dir;
    WriteShortSong(dir, "A.MOD", 8);
    ASSERT_EQ(Zirk(dir, {"-o", "a.wav", "--screen-dump", "a.txt", "A.MOD"}).status, 0);
    const Outcome run = Zirk(dir, {"-o", "b.wav", "--screen-dump", "-", "A.MOD"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ReadText(dir / "a.txt"));
    EXPECT_NE(run.err.find("Loading A.MOD"), std::string::npos) << run.err;
}

// Every format opens in libsndfile as that format, with the length of the WAV render.
TEST(CommandLine, EachOutputFormatHasTheRenderLength) {
    TempDir dir;
    WriteShortSong(dir, "A.MOD", 32);
    ASSERT_EQ(Zirk(dir, {"-o", "a.wav", "A.MOD"}).status, 0);
    const double seconds = static_cast<double>(WavFrames(ReadText(dir / "a.wav"))) / 44100;
    struct Case {
        std::vector<std::string> args;
        std::string file;
        int major;
        int rate;
    };
    for (const Case& c :
         {Case{{"-o", "a.flac"}, "a.flac", SF_FORMAT_FLAC, 44100},
          Case{{"-o", "a.ogg"}, "a.ogg", SF_FORMAT_OGG, 44100},
          Case{{"-o", "a.opus"}, "a.opus", SF_FORMAT_OGG, 48000},
          Case{{"-o", "a.mp3"}, "a.mp3", SF_FORMAT_MPEG, 44100},
          Case{{"-o", "a.aiff"}, "a.aiff", SF_FORMAT_AIFF, 44100},
          Case{{"-o", "A.AIF", "--rate", "22050"}, "A.AIF", SF_FORMAT_AIFF, 22050},
          Case{{"-o", "named.snd", "--format", "flac"}, "named.snd", SF_FORMAT_FLAC, 44100},
          Case{{"-o", "b.wav", "--format", "ogg"}, "b.wav", SF_FORMAT_OGG, 44100}}) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.args;
        args.push_back("A.MOD");
        const Outcome run = Zirk(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        SF_INFO info{};
        SNDFILE* file = sf_open((dir / c.file).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<int16_t> samples(2 * 4 * 48000);
        const sf_count_t frames = sf_readf_short(file, samples.data(), 4 * 48000);
        sf_close(file);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(info.samplerate, c.rate);
        EXPECT_NEAR(static_cast<double>(frames) / c.rate, seconds, 0.06);
    }
}

// The gain scales every sample; a gain that clips holds the peaks at full scale, never wraps
// round, and says so in one line.
TEST(CommandLine, GainScalesAndSaturates) {
    TempDir dir;
    WriteShortSong(dir, "A.MOD", 16);
    ASSERT_EQ(Zirk(dir, {"-o", "flat.wav", "A.MOD"}).status, 0);
    const Outcome quiet = Zirk(dir, {"-o", "quiet.wav", "--gain", "-6", "A.MOD"});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const Outcome loud = Zirk(dir, {"-o", "loud.wav", "--gain", "30", "A.MOD"});
    ASSERT_EQ(loud.status, 0);
    EXPECT_NE(loud.err.find("--gain 30 clipped"), std::string::npos) << loud.err;
    EXPECT_EQ(loud.err.find('\n'), loud.err.size() - 1) << loud.err;

    const auto flat = WavSamples(ReadText(dir / "flat.wav"));
    const auto low = WavSamples(ReadText(dir / "quiet.wav"));
    const auto high = WavSamples(ReadText(dir / "loud.wav"));
    ASSERT_EQ(low.size(), flat.size());
    ASSERT_EQ(high.size(), flat.size());
    const double down = std::pow(10.0, -6 / 20.0);
    const double up = std::pow(10.0, 30 / 20.0);
    size_t clipped = 0;
    for (size_t i = 0; i < flat.size(); ++i) {
        ASSERT_NEAR(low[i], flat[i] * down, 0.6) << i;
        const double wanted = flat[i] * up;
        if (wanted > 32767 || wanted < -32768) {
            ASSERT_EQ(high[i], wanted > 0 ? 32767 : -32768) << i;
            ++clipped;
        } else {
            ASSERT_NEAR(high[i], wanted, 0.6) << i;
        }
    }
    EXPECT_GT(clipped, 0u);
    // Sample for sample the gain stage's own.
    for (const auto& [db, rendered] : {std::pair{-6.0, &low}, std::pair{30.0, &high}}) {
        machine::MemorySink memory;
        GainStage gain(memory, db);
        gain.Write(flat, 44100);
        EXPECT_EQ(memory.samples, *rendered) << db << " dB";
    }
}

TEST(GainStage, RoundsAndSaturatesEachSample) {
    struct Case {
        double db;
        int16_t in;
        int16_t out;
        bool clips;
    };
    for (const Case& c :
         {Case{0, 1234, 1234, false}, Case{0, -32768, -32768, false},
          Case{6.0206, 1000, 2000, false}, Case{6.0206, 16384, 32767, true},
          Case{6.0206, -16384, -32768, false}, Case{6.0206, -16385, -32768, true},
          Case{-6.0206, 3, 2, false}, Case{-6.0206, -3, -2, false}, Case{-6.0206, 1, 1, false},
          Case{-6.0206, -1, -1, false}, Case{30, 2000, 32767, true}, Case{30, -2000, -32768, true},
          Case{-60, 500, 1, false}, Case{-60, 400, 0, false}}) {
        machine::MemorySink memory;
        GainStage gain(memory, c.db);
        const int16_t frame[2] = {c.in, 0};
        gain.Write(frame, 44100);
        ASSERT_EQ(memory.samples.size(), 2u);
        EXPECT_EQ(memory.samples[0], c.out) << c.db << " dB of " << c.in;
        EXPECT_EQ(memory.samples[1], 0);
        EXPECT_EQ(gain.Clipped(), c.clips ? 1u : 0u) << c.db << " dB of " << c.in;
        EXPECT_EQ(gain.Samples(), 2u);
    }
    EXPECT_EQ(ClipNote(3, 0, 100), "");
    EXPECT_NE(ClipNote(3, 1, 100).find("--gain 3 clipped 1 %"), std::string::npos)
        << ClipNote(3, 1, 100);
}

// -o DIR/ writes one file per module, named after it; four at once give the bytes that one at a
// time gives.
TEST(CommandLine, DirectoryOutputWithJobsMatchesSingleRenders) {
    TempDir dir;
    const std::vector<std::string> modules = {"one.mod", "two.mod", "THREE.MOD", "four.mod",
                                              "five.mod"};
    for (size_t i = 0; i < modules.size(); ++i) {
        WriteShortSong(dir, modules[i], 8 + 4 * static_cast<int>(i), 12 * (1 + i % 3),
                       0x10 + 0x08 * static_cast<int>(i));
    }
    std::vector<std::string> args = {"-o", "out/", "--jobs", "4"};
    args.insert(args.end(), modules.begin(), modules.end());
    const Outcome batch = Zirk(dir, args);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.out, "");
    for (const std::string& module : modules) {
        const std::string stem = module.substr(0, module.find('.'));
        ASSERT_EQ(Zirk(dir, {"-o", "single.wav", module}).status, 0);
        const std::string single = ReadText(dir / "single.wav");
        EXPECT_GT(WavFrames(single), 0) << module;
        EXPECT_TRUE(ReadText(dir / ("out/" + stem + ".wav")) == single) << module;
    }
    // An existing directory without the slash, another format, one job.
    const Outcome flac = Zirk(dir, {"-o", "out", "--format", "flac", "--jobs=1", "one.mod"});
    ASSERT_EQ(flac.status, 0) << flac.err;
    EXPECT_TRUE(fs::exists(dir / "out/one.flac"));
}

TEST(CommandLine, DirectoryOutputRefusesTwoModulesIntoOneFile) {
    TempDir dir;
    WriteShortSong(dir, "a.mod", 8);
    dir.Directory("sub");
    WriteShortSong(dir, "sub/a.mod", 8);
    const Outcome run = Zirk(dir, {"-o", "out/", "a.mod", "sub/a.mod"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("would both go into out/a.wav"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out/a.wav"));
}

// A module that fails is named; the others are still rendered.
TEST(CommandLine, DirectoryOutputNamesAFailedModule) {
    TempDir dir;
    WriteShortSong(dir, "good.mod", 8);
    dir.File("bad.mod", std::string(700, 'x'));
    const Outcome run = Zirk(dir, {"-o", "out/", "bad.mod", "good.mod"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.mod was not rendered into out/bad.wav"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "out/bad.wav"));
    EXPECT_GT(WavFrames(ReadText(dir / "out/good.wav")), 0);
}

// The file the user named is the one that plays, also beside one whose name differs only in
// case; a name in other characters shows in code page 437; a path longer than the program's
// 128 bytes still plays.
TEST(CommandLine, TheNamedFilePlaysWhateverItsName) {
    TempDir dir;
    WriteShortSong(dir, "a.mod", 8, 24, 0x40, "lower case");
    WriteShortSong(dir, "A.MOD", 8, 24, 0x40, "upper case");
    WriteShortSong(dir, "caf\xC3\xA9.mod", 8, 24, 0x40, "accented");
    const std::string deep = std::string(80, 'd') + "/" + std::string(60, 'e');
    dir.Directory(deep);
    WriteShortSong(dir, deep + "/far.mod", 8, 24, 0x40, "far away");
    ASSERT_GT((dir / (deep + "/far.mod")).size(), 128u);
    struct Case {
        std::string module;
        std::string title;
        std::string shown;  // the name on the status screen
    };
    for (const Case& c :
         {Case{"a.mod", "lower case", "A~1.MOD"}, Case{"A.MOD", "upper case", "A.MOD"},
          Case{"caf\xC3\xA9.mod", "accented", "CAF\u00E9.MOD"},
          Case{dir / (deep + "/far.mod"), "far away", "FAR.MOD"}}) {
        SCOPED_TRACE(c.module);
        const Outcome run = Zirk(dir, {"-o", "x.wav", "--screen-dump", "s.txt", c.module});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string screen = ReadText(dir / "s.txt");
        EXPECT_NE(screen.find(c.title), std::string::npos) << screen;
        EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    }
    // The same names in one playlist: each module its own file.
    const Outcome list = Zirk(dir, {"-o", "x.wav", "--screen-dump", "s.txt", "a.mod", "A.MOD",
                                    "caf\xC3\xA9.mod", dir / (deep + "/far.mod")});
    ASSERT_EQ(list.status, 0) << list.out << list.err;
    const std::string screens = ReadText(dir / "s.txt");
    size_t at = 0;
    for (const char* title : {"lower case", "upper case", "accented", "far away"}) {
        at = screens.find(title, at);
        EXPECT_NE(at, std::string::npos) << title << "\n" << screens;
    }
}

}  // namespace
}  // namespace host
