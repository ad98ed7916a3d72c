// The real zirk binary, run as a user runs it: its options, its console output and status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/shuffle.h"
#include "support/module_builder.h"
#include "temp_dir.h"
#include "zirk_process.h"

namespace host {
namespace {

using namespace testing_support;

TEST(ZirkBinary, NoModuleShowsBannerAndUsageAndPointsAtHelp) {
    TempDir dir;
    // The usage text needs no sound device, so even a device that does not exist stays unopened.
    for (const auto& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--audio", "null"},
          std::vector<std::string>{"--audio", "no-such-device-anywhere"}}) {
        const Outcome run = Zirk(dir, args);
        EXPECT_EQ(run.out, BANNER + USAGE);
        EXPECT_EQ(run.status, 255);
        EXPECT_NE(run.err.find("zirk --help"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

TEST(ZirkBinary, MissingModuleIsReported) {
    TempDir dir;
    const Outcome run = Zirk(dir, {"--audio", "null", "missing.mod"});
    EXPECT_EQ(run.out, BANNER + "Loading MISSING.MOD\n" + "\n\nERROR opening file.\n\n\a");
    EXPECT_EQ(run.status, 255);
}

// When a run of several modules ends with the program's error report, standard error names the
// module file it was loading; a single module, a list that cannot be read and a run without an
// error name none.
TEST(ZirkBinary, AFailedListOrPatternNamesTheModuleFile) {
    struct File {
        const char* name;
        bool module;  // a short song, or 100 bytes that are no module
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        const char* list;  // PLAY.LST, when not null
        std::string argument;
        const char* named;  // expected on standard error after "zirk: while loading "; "" none
    };
    const std::vector<Case> cases = {
        {"second list entry missing",
         {{"ONE.MOD", true}},
         "ONE.MOD\nGONE.MOD\nONE.MOD\n",
         "@PLAY.LST",
         "GONE.MOD"},
        {"second list entry not a module",
         {{"ONE.MOD", true}, {"two.mod", false}},
         "ONE.MOD\nTWO.MOD\n",
         "@PLAY.LST",
         "two.mod"},
        {"first list entry missing", {}, "GONE.MOD\n", "@PLAY.LST", "GONE.MOD"},
        {"pattern match not a module",
         {{"a1.mod", true}, {"a2.mod", false}},
         nullptr,
         "a*.mod",
         "a2.mod"},
        {"list file missing", {}, nullptr, "@NONE.LST", ""},
        {"single module missing", {}, nullptr, "GONE.MOD", ""},
        {"whole list plays", {{"ONE.MOD", true}}, "ONE.MOD\nONE.MOD\n", "@PLAY.LST", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const File& file : c.files) {
            if (file.module) {
                WriteShortSong(dir, file.name);
            } else {
                ASSERT_TRUE(
                    kit::WriteFile(dir.Path() / file.name, std::vector<uint8_t>(100, 0x55)));
            }
        }
        if (c.list != nullptr) {
            const std::string text = c.list;
            ASSERT_TRUE(kit::WriteFile(dir.Path() / "PLAY.LST",
                                       std::vector<uint8_t>(text.begin(), text.end())));
        }
        const Outcome run = Zirk(dir, {"-o", "out.wav", c.argument});
        const std::string line = std::string("zirk: while loading ") + c.named + "\n";
        if (*c.named != '\0') {
            EXPECT_EQ(run.status, 255) << c.name;
            EXPECT_NE(run.out.find("ERROR"), std::string::npos) << c.name << ": " << run.out;
            EXPECT_NE(run.err.find(line), std::string::npos) << c.name << ": " << run.err;
        } else {
            EXPECT_EQ(run.err.find("while loading"), std::string::npos)
                << c.name << ": " << run.err;
        }
    }
}

TEST(ZirkBinary, HelpAndVersionExitZero) {
    TempDir dir;
    Outcome run = Zirk(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: zirk [options] MODULE... | PATTERN | @LIST\n", 0), 0u);
    run = Zirk(dir, {"-V"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("1.01\u00DF"), std::string::npos);
}

TEST(ZirkBinary, BadOptionsAreOneLineAndStatusTwo) {
    TempDir dir;
    for (const auto& args : {std::vector<std::string>{"--bogus", "x.mod"},
                             std::vector<std::string>{"--card", "220,4,1024", "x.mod"},
                             std::vector<std::string>{"--rate"}}) {
        const Outcome run = Zirk(dir, args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.out, "") << args[0];
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

TEST(ZirkBinary, NoSoundDeviceIsOneLineBeforeTheBanner) {
    TempDir dir;
    const Outcome run = Zirk(dir, {"--audio", "no-such-device-anywhere", "song.mod"});
    EXPECT_NE(run.status, 255);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("-o FILE"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--audio null"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST(ZirkBinary, OfflineRenderStopsAtTheLengthAndIsDeterministic) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    const Outcome first =
        Zirk(dir, {"-o", "one.wav", "--length", "2", "--screen-dump", "screen.txt", "song.mod"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.out.rfind(BANNER + "Loading SONG.MOD\n", 0), 0u) << first.out;
    EXPECT_EQ(first.err, "");  // no progress line when standard error is not a terminal
    const std::string wav = ReadText(dir / "one.wav");
    const int64_t frames = WavFrames(wav);
    EXPECT_GE(frames, 2 * 44100);
    EXPECT_LE(frames, 2 * 44100 + 44100 / 5);  // Esc is read within a tick or two

    const std::string screen = ReadText(dir / "screen.txt");
    EXPECT_NE(screen.find("1.01\u00DF"), std::string::npos) << screen;
    EXPECT_GE(std::count(screen.begin(), screen.end(), '\n'), 25);

    const Outcome second = Zirk(dir, {"-o", "two.wav", "--length", "2", "SONG.MOD"});
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(ReadText(dir / "two.wav"), wav);
}

TEST(ZirkBinary, AFileThatRunsOutOfRoomIsReportedAndFailsTheRun) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    constexpr rlim_t LIMIT = 64 * 1024;
    const Outcome run = Zirk(dir, {"-o", "full.wav", "--length", "2", "SONG.MOD"}, {}, LIMIT);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("writing the sound file failed"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // What did fit is still a valid file of what it holds.
    const std::string wav = ReadText(dir / "full.wav");
    EXPECT_LE(wav.size(), LIMIT);
    EXPECT_EQ(WavFrames(wav), static_cast<int64_t>(wav.size() - 44) / 4);
}

// A render with --start begins that far into the music, and from there it is the render from 0
// sample for sample.
TEST(ZirkBinary, StartRendersTheRestOfTheSameMusic) {
    TempDir dir;
    const std::string demo = std::string(ZIRK_BINARY_DIR) + "/demo/DEMO.MOD";
    // The demo song ends by itself after 42.72 s.
    ASSERT_EQ(Zirk(dir, {"-o", "full.wav", demo}).status, 0);
    const std::string full = ReadText(dir / "full.wav");
    for (const char* start : {"10", "2.5"}) {
        const Outcome run = Zirk(dir, {"-o", "late.wav", "--start", start, demo});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string late = ReadText(dir / "late.wav");
        const std::string lateData = late.substr(44), fullData = full.substr(44);
        ASSERT_LT(lateData.size(), fullData.size());
        EXPECT_TRUE(
            fullData.compare(fullData.size() - lateData.size(), lateData.size(), lateData) == 0)
            << "--start " << start << " is not the end of the render from 0";
        // What was left out: the start point from the first tick, the card's start before it
        // and the rest of the tick the start point falls in.
        const double skipped = static_cast<double>(fullData.size() - lateData.size()) / 4 / 44100;
        EXPECT_GE(skipped, std::stod(start)) << start;
        EXPECT_LT(skipped, std::stod(start) + 0.1) << start;
    }
}

// A song that jumps back renders one pass by default; --loops N adds the repeated part N times.
TEST(ZirkBinary, ALoopingSongRendersOnePassUnlessLoopsSaysMore) {
    TempDir dir;
    kit::ModSpec spec;
    spec.samples.push_back(kit::Looped(kit::SineSample(32), 0, 32));
    spec.orders = {0, 1};
    spec.patterns = {kit::Pattern(64, 4), kit::Pattern(64, 4)};
    spec.patterns[0].At(0, 0) = kit::Note("C-2", 1);
    spec.patterns[1].At(63, 1) = kit::Fx('B', 1);
    ASSERT_TRUE(kit::WriteFile(dir.Path() / "LOOP.MOD", kit::BuildMod(spec)));
    std::vector<int64_t> frames;
    for (const char* loops : {"", "1", "3"}) {
        std::vector<std::string> args = {"-o", "loop.wav", "LOOP.MOD"};
        if (*loops != '\0') args.insert(args.begin(), {"--loops", loops});
        ASSERT_EQ(Zirk(dir, args).status, 0);
        frames.push_back(WavFrames(ReadText(dir / "loop.wav")));
    }
    // One pass: 128 rows of 6 ticks at 20 ms, with the card's start before; each loop is order
    // 1 again, 7.68 s.
    EXPECT_GE(frames[0], 15.36 * 44100);
    EXPECT_LT(frames[0], 15.46 * 44100);
    EXPECT_NEAR(frames[1] - frames[0], 7.68 * 44100, 2);
    EXPECT_NEAR(frames[2] - frames[0], 3 * 7.68 * 44100, 2);
}

// --shuffle=SEED plays the named modules in the seed's order (each end screen names its module).
TEST(ZirkBinary, ShuffleWithASeedPlaysTheModulesInItsOrder) {
    TempDir dir;
    std::vector<std::string> names = {"A.MOD", "B.MOD", "C.MOD", "D.MOD"};
    for (const std::string& name : names) WriteLongSong(dir, name);
    for (uint64_t seed : {5u, 6u}) {
        std::vector<std::string> args = {"--shuffle=" + std::to_string(seed),
                                         "--length",
                                         "0.1",
                                         "--screen-dump",
                                         "screens.txt",
                                         "-o",
                                         "x.wav"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_EQ(Zirk(dir, args).status, 0);
        std::vector<std::string> expected = names;
        ShufflePlaylist(expected, seed);
        const std::string screens = ReadText(dir / "screens.txt");
        std::vector<std::string> played;
        for (size_t at = 0; (at = screens.find(".MOD", at)) != std::string::npos; at += 4) {
            const std::string name = screens.substr(at - 1, 5);
            if (played.empty() || played.back() != name) played.push_back(name);
        }
        EXPECT_EQ(played, expected) << "seed " << seed;
    }
}

TEST(ZirkBinary, InfoDescribesEveryFileWithoutTheProgram) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    const Outcome run = Zirk(dir, {"--info", "SONG.MOD", "NONE.MOD", "SONG"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("ZIRK v"), std::string::npos) << "no banner";
    EXPECT_NE(run.out.find("file: NONE.MOD\nerror: ERROR opening file.\n\nfile: SONG\n"),
              std::string::npos)
        << run.out;
    // 64 rows at speed 31, 20 ms a tick.
    EXPECT_NE(run.out.find("length: 0:39.680\nend: ends\n"), std::string::npos) << run.out;
}

TEST(ZirkBinary, UltrasndFollowsTheCardUnlessTheUserSetsOne) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    Outcome run = Zirk(dir, {"-o", "a.wav", "--length", "0.5", "--card", "240,5,512", "SONG.MOD"});
    EXPECT_EQ(run.status, 0) << run.out;

    run = Zirk(dir, {"-o", "a.wav", "--no-autoexec", "SONG.MOD"});
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find("ERROR: environment variable ULTRASND not found.\n"), std::string::npos)
        << run.out;

    // The user's own variable wins: a port where no card sits is not found.
    run = Zirk(dir, {"-o", "a.wav", "SONG.MOD"}, {"ULTRASND=260,1,1,11,7"});
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find("ERROR: Ultrasound (GUS) not found at port specified by ULTRASND"),
              std::string::npos)
        << run.out;
}

// zirk on a pseudo-terminal, as a user at a terminal runs it.
class OnTerminal : public testing::Test {
  protected:
    void Start(const TempDir& dir, const std::vector<std::string>& args) {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(dir.Path().c_str()) != 0) _exit(126);
            unsetenv("ULTRASND");
            std::vector<char*> argv = {const_cast<char*>(ZIRK_EXECUTABLE)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(ZIRK_EXECUTABLE, argv.data());
            _exit(127);
        }
    }
    void TearDown() override {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    // Takes in what the terminal shows so far.
    void Drain() {
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = read(master_, buffer, sizeof buffer)) > 0) {
            shown_.append(buffer, static_cast<size_t>(n));
        }
    }
    // Reads what the terminal shows until `text` appears or a few seconds pass.
    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Drain();
            if (shown_.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    termios Modes() {
        termios modes{};
        tcgetattr(master_, &modes);
        return modes;
    }
    // The exit status, or 1000 + the signal that ended it; -1 when it is still running.
    int Wait(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void Type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string shown_;
};

// Keys arrive one by one, unechoed, and Ctrl+C and Ctrl+\ as bytes: signals stay on only for
// the suspend character.
bool Raw(const termios& modes) {
    const bool quietKeys = (modes.c_lflag & ISIG) == 0 || (modes.c_cc[VINTR] == _POSIX_VDISABLE &&
                                                           modes.c_cc[VQUIT] == _POSIX_VDISABLE);
    return (modes.c_lflag & (ICANON | ECHO)) == 0 && quietKeys;
}
bool Cooked(const termios& modes) {
    return (modes.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG);
}

TEST_F(OnTerminal, CtrlCIsAKeyAndEscEndsTheModule) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    Start(dir, {"--audio", "null", "SONG.MOD"});
    ASSERT_TRUE(WaitFor("Loading SONG.MOD")) << shown_;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Raw(Modes()));
    Type("\x03");  // Ctrl+C: a key the program ignores, not a signal
    EXPECT_EQ(Wait(1), -1);
    Type("\x1B");  // a lone Esc: the only module ends, and with it the run
    EXPECT_EQ(Wait(10), 0) << shown_;
    EXPECT_TRUE(Cooked(Modes()));
}

// Rendering offline on a terminal, Ctrl+C is the terminal's interrupt again: it stops the render
// (status 130) with what was made kept.
TEST_F(OnTerminal, CtrlCStopsAnOfflineRender) {
    TempDir dir;
    kit::ModSpec spec;  // a song that jumps back to its start for ever
    spec.samples.push_back(kit::Looped(kit::SineSample(32), 0, 32));
    spec.orders = {0};
    spec.patterns.push_back(kit::Pattern(64, 4));
    spec.patterns[0].At(0, 0) = kit::Note("C-2", 1);
    spec.patterns[0].At(63, 1) = kit::Fx('B', 0);
    ASSERT_TRUE(kit::WriteFile(dir.Path() / "SONG.MOD", kit::BuildMod(spec)));
    Start(dir, {"--length", "80000", "-o", "song.wav", "SONG.MOD"});
    ASSERT_TRUE(WaitFor("Loading SONG.MOD")) << shown_;
    Type("\x03");
    EXPECT_EQ(Wait(10), 130) << shown_;
    EXPECT_GT(WavFrames(ReadText(dir / "song.wav")), 0);
}

// A signal that ends the run, a polite one or a crash, still gives the terminal back as it was.
// A polite one ends it with the status a shell gives a killed job; a crash dies of its signal.
class OnTerminalSignal : public OnTerminal, public testing::WithParamInterface<int> {};

TEST_P(OnTerminalSignal, RestoresTheTerminal) {
    TempDir dir;
    WriteLongSong(dir, "SONG.MOD");
    Start(dir, {"--audio", "null", "SONG.MOD"});
    ASSERT_TRUE(WaitFor("Loading SONG.MOD")) << shown_;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Raw(Modes()));
    kill(pid_, GetParam());
    EXPECT_EQ(Wait(10), GetParam() == SIGSEGV ? 1000 + GetParam() : 128 + GetParam());
    EXPECT_TRUE(Cooked(Modes()));
}

INSTANTIATE_TEST_SUITE_P(TermAndCrash, OnTerminalSignal, testing::Values(SIGTERM, SIGSEGV),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigsegv");
                         });

}  // namespace
}  // namespace host
