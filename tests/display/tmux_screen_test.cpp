// End to end: the real zirk binary in a detached tmux pane of 80x50, its status screen captured
// as the terminal shows it, and keys sent the way a user types them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/module_builder.h"
#include "support/tmux_session.h"

namespace zirk::testkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 4-channel song that never ends by itself: looped notes in every channel and a jump back to
// its own start, so the bars stay up until Esc.
std::vector<uint8_t> EndlessSong() {
    ModSpec spec;
    spec.title = "tmux screen test";
    spec.samples.push_back(Looped(SquareSample(512), 0, 512));
    spec.samples.push_back(Looped(SineSample(256), 0, 256));
    spec.orders = {0};
    spec.patterns.push_back(Pattern(64, 4));
    Pattern& p = spec.patterns[0];
    p.At(0, 0) = Note("C-2", 1);
    p.At(0, 1) = Note("E-2", 2);
    p.At(0, 2) = Note("G-2", 1);
    p.At(0, 3) = Note("C-3", 2);
    p.At(63, 0) = Fx('B', 0);
    return BuildMod(spec);
}

class TmuxScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
        directory_ = fs::temp_directory_path() / ("zirk-tmux-" + std::to_string(getpid()));
        fs::create_directories(directory_);
        module_ = directory_ / "ENDLESS.MOD";
        ASSERT_TRUE(WriteFile(module_, EndlessSong()));

        // The program must be able to play at all before its screen can be judged.
        int status = -1;
        const std::string check = std::string("'") + ZIRK_EXECUTABLE + "' --length 1 -o '" +
                                  (directory_ / "check.wav").string() + "' '" + module_.string() +
                                  "' </dev/null >/dev/null 2>&1";
        Capture(check, &status);
        ASSERT_EQ(status, 0) << "zirk cannot play the module offline: " << check;
    }
    void TearDown() override {
        if (!directory_.empty()) fs::remove_all(directory_);
    }

    std::string Pane() const { return tmux_.Pane(); }
    void SendKey(const std::string& key) const { tmux_.SendKeys(key); }
    std::string WaitFor(const std::function<bool(const std::string&)>& ready) const {
        return tmux_.WaitFor(ready);
    }

    TmuxSession tmux_{"display"};
    fs::path directory_;
    fs::path module_;
};

TEST_F(TmuxScreenTest, StatusScreenAndKeysReachTheProgram) {
    const std::string command = std::string("'") + ZIRK_EXECUTABLE + "' --audio null '" +
                                module_.string() + "'; s=$?; echo; echo ZIRK-EXIT-$s; sleep 30";
    ASSERT_TRUE(tmux_.Start(command, 80, 50)) << "tmux did not start";

    // The screen is up once the bars are: a level-bar cell in the first channel row.
    std::string pane = WaitFor([](const std::string& p) {
        const auto lines = Lines(p);
        return lines.size() > 14 && Contains(lines[14], "\u2588");
    });
    const std::vector<std::string> lines = Lines(pane);
    ASSERT_GT(lines.size(), 24u) << pane;
    EXPECT_TRUE(Contains(lines[0], "- Zirkophone v1.01\u00DF")) << lines[0];
    EXPECT_TRUE(Contains(lines[3], "Name.......: ENDLESS.MOD")) << lines[3];
    EXPECT_TRUE(Contains(lines[4], "Title......: tmux screen test")) << lines[4];
    EXPECT_TRUE(Contains(lines[3], "GUS")) << lines[3];
    EXPECT_TRUE(Contains(lines[4], "Base port:  220h")) << lines[4];
    EXPECT_TRUE(Contains(lines[12], "CH  NOT  INS   FREQ   VOL  PAN  EFFECT")) << lines[12];
    EXPECT_TRUE(Contains(lines[14], "\u2192 1  C-4")) << lines[14];
    EXPECT_TRUE(Contains(lines[15], "  2  E-4")) << lines[15];
    EXPECT_TRUE(Contains(lines[17], "  4  C-5")) << lines[17];
    EXPECT_TRUE(Contains(lines[18], "  5")) << lines[18];
    // 25 rows for 4 channels: the footer closes the screen.
    EXPECT_TRUE(Contains(lines[24], "\u2588\u2588\u2588\u2588")) << lines[24];

    // Down moves the selection marker to the second channel.
    SendKey("Down");
    pane = WaitFor([](const std::string& p) {
        const auto l = Lines(p);
        return l.size() > 15 && Contains(l[15], "\u2192 2");
    });
    EXPECT_TRUE(Contains(Lines(pane)[15], "\u2192 2")) << pane;
    EXPECT_FALSE(Contains(Lines(pane)[14], "\u2192")) << pane;

    // Esc ends the module, the last of the list: the console comes back and the run ends.
    SendKey("Escape");
    pane = WaitFor([](const std::string& p) { return Contains(p, "ZIRK-EXIT-"); });
    EXPECT_TRUE(Contains(pane, "ZIRK-EXIT-0")) << pane;
    EXPECT_FALSE(Contains(pane, "Name.......:")) << "the text screen is gone: " << pane;
    // The banner and the closing credits both name the version: the credits, printed right after
    // the mode set, reached the console and not the text screen about to be left.
    size_t versions = 0;
    for (size_t at = pane.find("1.01\u00DF"); at != std::string::npos;
         at = pane.find("1.01\u00DF", at + 1)) {
        ++versions;
    }
    EXPECT_EQ(versions, 2u) << pane;
}

// The row counter of the module panel ("Row........:  12 /  63"), or -1 when it is not shown.
int ShownRow(const std::string& pane) {
    for (const std::string& line : Lines(pane)) {
        const size_t at = line.find("Row........:");
        if (at != std::string::npos) return std::atoi(line.c_str() + at + 12);
    }
    return -1;
}

TEST_F(TmuxScreenTest, ShellKeepsTheMusicGoingAndCtrlCDoesNothing) {
    const std::string command = std::string("SHELL=/bin/sh '") + ZIRK_EXECUTABLE +
                                "' --audio null '" + module_.string() +
                                "'; s=$?; echo; echo ZIRK-EXIT-$s; sleep 30";
    ASSERT_TRUE(tmux_.Start(command, 80, 50)) << "tmux did not start";
    std::string pane = WaitFor([](const std::string& p) { return ShownRow(p) >= 2; });
    ASSERT_GE(ShownRow(pane), 2) << pane;

    // Ctrl+C on the status screen is guarded: the module plays on.
    SendKey("C-c");
    std::this_thread::sleep_for(300ms);
    pane = Pane();
    EXPECT_GE(ShownRow(pane), 0) << "the status screen is gone after Ctrl+C: " << pane;
    EXPECT_FALSE(Contains(pane, "ZIRK-EXIT-")) << pane;

    // "s": the shell comes up with the prompt line; about two seconds in it, then back.
    const int before = ShownRow(Pane());
    SendKey("s");
    pane = WaitFor([](const std::string& p) { return Contains(p, "Type EXIT to return to ZIRK"); });
    ASSERT_TRUE(Contains(pane, "Type EXIT to return to ZIRK")) << pane;
    EXPECT_TRUE(Contains(pane, "Executing: COMMAND.COM")) << pane;
    std::this_thread::sleep_for(2s);
    SendKey("exit Enter");
    pane = WaitFor([](const std::string& p) { return ShownRow(p) >= 0; });
    const int after = ShownRow(pane);
    ASSERT_GE(after, 0) << "the status screen did not come back: " << pane;
    // Two seconds are 16 rows at speed 6 and 125 BPM: the song went on while the shell ran (it
    // loops every 64 rows).
    EXPECT_GE((after - before + 64) % 64, 12)
        << "row " << before << " before, " << after << " after";

    SendKey("Escape");
    pane = WaitFor([](const std::string& p) { return Contains(p, "ZIRK-EXIT-"); });
    EXPECT_TRUE(Contains(pane, "ZIRK-EXIT-0")) << pane;
}

std::string ReadBytes(const fs::path& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// "p" holds the whole PC: the screen stands still, the title says so, and the card's output,
// recorded, has no gap or jump: it is the offline render of the same song sample for sample.
TEST_F(TmuxScreenTest, PauseHoldsThePcAndTheTitleTellsIt) {
    const fs::path recording = directory_ / "played.wav";
    const fs::path render = directory_ / "render.wav";
    // One pass of the song (7.68 s), in real time and offline.
    const std::string command = std::string("'") + ZIRK_EXECUTABLE +
                                "' --audio null --loops 0 --record '" + recording.string() + "' '" +
                                module_.string() + "'; echo; echo ZIRK-EXIT-$?; sleep 30";
    ASSERT_TRUE(tmux_.Start(command, 80, 50)) << "tmux did not start";
    auto title = [this] { return tmux_.Format("#{pane_title}"); };

    WaitFor([](const std::string& p) { return ShownRow(p) >= 8; });
    EXPECT_TRUE(Contains(title(), "ZIRK: ENDLESS.MOD 0:0")) << title();
    EXPECT_TRUE(Contains(title(), " / 0:07")) << title();
    SendKey("p");
    std::string pane = WaitFor([&](const std::string&) { return Contains(title(), "(paused)"); });
    EXPECT_TRUE(Contains(title(), "(paused)")) << title();
    const int row = ShownRow(pane);
    std::this_thread::sleep_for(1500ms);
    const std::string still = Pane();
    EXPECT_EQ(ShownRow(still), row);
    EXPECT_EQ(still, pane) << "the screen changed while paused";
    EXPECT_TRUE(Contains(title(), "(paused)")) << title();

    SendKey("p");
    pane = tmux_.WaitFor([row](const std::string& p) { return ShownRow(p) != row; }, 3s);
    EXPECT_NE(ShownRow(pane), row) << "the music goes on";
    EXPECT_FALSE(Contains(title(), "(paused)")) << title();
    pane = WaitFor([](const std::string& p) { return Contains(p, "ZIRK-EXIT-"); });
    EXPECT_TRUE(Contains(pane, "ZIRK-EXIT-0")) << pane;
    EXPECT_FALSE(Contains(title(), "ZIRK:")) << "the terminal's own title is back: " << title();

    int status = -1;
    Capture(std::string("'") + ZIRK_EXECUTABLE + "' --loops 0 -o '" + render.string() + "' '" +
                module_.string() + "' </dev/null >/dev/null 2>&1",
            &status);
    ASSERT_EQ(status, 0);
    const std::string played = ReadBytes(recording), rendered = ReadBytes(render);
    ASSERT_GT(rendered.size(), 7u * 44100 * 4);
    EXPECT_EQ(played.size(), rendered.size());
    EXPECT_TRUE(played == rendered) << "the paused run's sound differs from the render";
}

// The terminal as Linux users expect it: stopped and continued by job control, ended by
// signals, small and plain terminals, and keys that merely start like Esc.
class TmuxTerminalTest : public TmuxScreenTest {
  protected:
    // Runs zirk with `arguments` in the pane, in the module's folder, with the terminal's modes
    // saved first and the exit status shown after; `prefix` goes before the executable (variables
    // of the environment, a command that runs it).
    bool Run(const std::string& prefix, const std::string& arguments, int columns = 80,
             int rows = 25) {
        return tmux_.Start("cd " + Quoted(directory_.string()) + " && stty -g > before.txt; " +
                               prefix + " " + Quoted(ZIRK_EXECUTABLE) + " " + arguments +
                               "; s=$?; echo; echo ZIRK-EXIT-$s; sleep 60",
                           columns, rows);
    }
    // The modes the terminal had before zirk started.
    std::string ModesBefore() const {
        std::string modes = Capture("cat " + Quoted((directory_ / "before.txt").string()));
        while (!modes.empty() && modes.back() == '\n') modes.pop_back();
        return modes;
    }
    // The status screen is up once the bars are.
    std::string WaitForScreen() const {
        return WaitFor([](const std::string& p) {
            const auto lines = Lines(p);
            return lines.size() > 14 && Contains(lines[14], "\u2588");
        });
    }
    std::string WaitForExit() const {
        return WaitFor([](const std::string& p) { return Contains(p, "ZIRK-EXIT-"); });
    }
    // On the alternate screen with the cursor hidden, or on the main screen with it shown.
    void ExpectFullScreen(bool on, const char* when) const {
        EXPECT_EQ(tmux_.Format("#{alternate_on}"), on ? "1" : "0") << when;
        EXPECT_EQ(tmux_.Format("#{cursor_flag}"), on ? "0" : "1") << when;
    }
};

// The 16-bit stereo samples of a WAV file's data chunk.
std::string WavSamples(const fs::path& path) {
    const std::string bytes = Capture("cat " + Quoted(path.string()));
    const size_t data = bytes.find("data");
    return data == std::string::npos ? std::string() : bytes.substr(data + 8);
}

// An interactive shell with job control in the pane, in the module's folder; false if it did not
// come up.
bool StartShell(TmuxSession& tmux, const fs::path& directory) {
    if (!tmux.Start("cd " + Quoted(directory.string()) +
                        " && PS1='READY$ ' exec bash --norc --noprofile -i",
                    80, 25)) {
        return false;
    }
    return Contains(tmux.WaitFor([](const std::string& p) { return Contains(p, "READY$"); }),
                    "READY$");
}

// Typed at the shell's prompt.
void Type(const TmuxSession& tmux, const std::string& line) {
    tmux.SendKeys(line, true);
    tmux.SendKeys("Enter");
}

TEST_F(TmuxTerminalTest, CtrlZStopsTheWholeRunAndFgBringsItBack) {
    ASSERT_TRUE(StartShell(tmux_, directory_));
    const std::string before = tmux_.TerminalModes();
    const auto started = std::chrono::steady_clock::now();
    // zirk alone on the command line: a stopped job lets the shell go on with the rest of a list.
    Type(tmux_, Quoted(ZIRK_EXECUTABLE) + " --audio null --record rec.wav ENDLESS.MOD");
    ASSERT_GE(ShownRow(WaitForScreen()), 0) << Pane();
    ExpectFullScreen(true, "while playing");
    EXPECT_NE(tmux_.TerminalModes(), before) << "raw while playing";

    // Ctrl+Z: the shell's job control takes over, on a terminal as it was before.
    SendKey("C-z");
    std::string pane = WaitFor([](const std::string& p) { return Contains(p, "Stopped"); });
    ASSERT_TRUE(Contains(pane, "Stopped")) << pane;
    ExpectFullScreen(false, "while stopped");
    EXPECT_EQ(tmux_.TerminalModes(), before) << "while stopped";
    // Two seconds stopped, and some text of the shell's on the terminal meanwhile.
    std::this_thread::sleep_for(2s);
    Type(tmux_, "echo WHILE-STOPPED");
    WaitFor(
        [](const std::string& p) { return Lines(p).size() > 3 && Contains(p, "WHILE-STOPPED\n"); });

    // fg: raw again, and the whole screen drawn afresh over what the shell wrote.
    Type(tmux_, "fg");
    pane = WaitFor([](const std::string& p) {
        const auto lines = Lines(p);
        return lines.size() > 24 && Contains(lines[24], "\u2588\u2588\u2588\u2588") &&
               ShownRow(p) >= 0 && !Contains(p, "WHILE-STOPPED");
    });
    const std::vector<std::string> lines = Lines(pane);
    ASSERT_GT(lines.size(), 24u) << pane;
    EXPECT_TRUE(Contains(lines[0], "- Zirkophone v1.01\u00DF")) << pane;
    EXPECT_TRUE(Contains(lines[24], "\u2588\u2588\u2588\u2588")) << pane;
    EXPECT_FALSE(Contains(pane, "WHILE-STOPPED")) << pane;
    EXPECT_FALSE(Contains(pane, "Stopped")) << pane;
    ExpectFullScreen(true, "after fg");
    EXPECT_NE(tmux_.TerminalModes(), before) << "raw after fg";

    std::this_thread::sleep_for(1s);
    SendKey("Escape");
    pane = WaitFor([](const std::string& p) { return Contains(p, "Thanks for listening!"); });
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(Contains(pane, "Thanks for listening!")) << pane;
    Type(tmux_, "echo ZIRK-EXIT-$?");
    pane = WaitFor([](const std::string& p) { return Contains(p, "ZIRK-EXIT-0"); });
    EXPECT_TRUE(Contains(pane, "ZIRK-EXIT-0")) << pane;
    ExpectFullScreen(false, "after the run");
    EXPECT_EQ(tmux_.TerminalModes(), before) << "after the run";

    // The card's output as played is the song's own from its start, with nothing lost or skipped
    // at the stop: the same bytes as the start of an offline render (up to the Esc, whose notes'
    // end the render does not have: the last tenth of a second is left out). And it holds less
    // music than the run's time by about the two seconds stopped: the PC stood still meanwhile.
    std::string played = WavSamples(directory_ / "rec.wav");
    const double playedSeconds = static_cast<double>(played.size()) / (4 * 44100);
    const double runSeconds = std::chrono::duration<double>(ended - started).count();
    ASSERT_GT(playedSeconds, 1.0) << "too little music recorded";
    EXPECT_LT(playedSeconds, runSeconds - 1.5) << "the music went on while the run was stopped";
    int status = -1;
    Capture(Quoted(ZIRK_EXECUTABLE) + " --length " + std::to_string(int(playedSeconds) + 2) +
                " -o " + Quoted((directory_ / "full.wav").string()) + " " +
                Quoted(module_.string()) + " </dev/null >/dev/null 2>&1",
            &status);
    ASSERT_EQ(status, 0);
    played.resize(played.size() - 4 * 4410);
    const std::string rendered = WavSamples(directory_ / "full.wav");
    ASSERT_GE(rendered.size(), played.size());
    EXPECT_TRUE(rendered.compare(0, played.size(), played) == 0)
        << "the played sound differs from the render at byte "
        << std::mismatch(played.begin(), played.end(), rendered.begin()).first - played.begin();
}

// Started in the background, the run plays without taking the terminal; fg hands it over.
TEST_F(TmuxTerminalTest, ARunStartedInTheBackgroundTakesTheTerminalAtFg) {
    ASSERT_TRUE(StartShell(tmux_, directory_));
    const std::string before = tmux_.TerminalModes();
    Type(tmux_, Quoted(ZIRK_EXECUTABLE) + " --audio null ENDLESS.MOD &");
    ASSERT_TRUE(
        Contains(WaitFor([](const std::string& p) { return Contains(p, "Loading ENDLESS.MOD"); }),
                 "Loading ENDLESS.MOD"));
    std::this_thread::sleep_for(500ms);
    Type(tmux_, "jobs");
    std::string pane = WaitFor([](const std::string& p) { return Contains(p, "Running"); });
    EXPECT_TRUE(Contains(pane, "Running")) << "stopped by the terminal: " << pane;
    EXPECT_FALSE(Contains(pane, "Name.......:")) << pane;
    ExpectFullScreen(false, "in the background");
    EXPECT_EQ(tmux_.TerminalModes(), before) << "in the background";

    Type(tmux_, "fg");
    ASSERT_GE(ShownRow(WaitForScreen()), 0) << Pane();
    ExpectFullScreen(true, "after fg");
    EXPECT_NE(tmux_.TerminalModes(), before) << "raw after fg";
    SendKey("Escape");
    pane = WaitFor([](const std::string& p) { return Contains(p, "Thanks for listening!"); });
    EXPECT_TRUE(Contains(pane, "Thanks for listening!")) << pane;
    ExpectFullScreen(false, "after the run");
    EXPECT_EQ(tmux_.TerminalModes(), before) << "after the run";
}

// A signal that ends the run gives the terminal back as it was and ends it with 128 + the signal.
class TmuxSignalTest : public TmuxTerminalTest, public testing::WithParamInterface<int> {};

TEST_P(TmuxSignalTest, EndingSignalsGiveTheTerminalBack) {
    // The shell writes its own process id, which exec hands on to zirk.
    ASSERT_TRUE(Run("sh -c 'echo $$ > pid.txt; exec \"$0\" \"$@\"'", "--audio null ENDLESS.MOD"));
    ASSERT_GE(ShownRow(WaitForScreen()), 0) << Pane();
    ExpectFullScreen(true, "while playing");
    const int pid = std::atoi(Capture("cat " + Quoted((directory_ / "pid.txt").string())).c_str());
    ASSERT_GT(pid, 0);
    kill(pid, GetParam());
    const std::string pane = WaitForExit();
    EXPECT_TRUE(Contains(pane, "ZIRK-EXIT-" + std::to_string(128 + GetParam()))) << pane;
    ExpectFullScreen(false, "after the signal");
    EXPECT_EQ(tmux_.TerminalModes(), ModesBefore());
}

INSTANTIATE_TEST_SUITE_P(QuitAndTerm, TmuxSignalTest, testing::Values(SIGQUIT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGQUIT ? "Sigquit" : "Sigterm");
                         });

// The volume the card panel shows ("Volume...:   50%"), or -1.
int ShownVolume(const std::string& pane) {
    const size_t at = pane.find("Volume...:");
    return at == std::string::npos ? -1 : std::atoi(pane.c_str() + at + 10);
}

// Alt+x arrives as ESC x: not the Esc key, and no other key either. A lone Esc still ends the
// module, also with standard input redirected (the keys then come from the terminal itself).
TEST_F(TmuxTerminalTest, AltKeysAreNotEscAndEscStillEndsTheModule) {
    for (const char* input : {"", "</dev/null"}) {
        SCOPED_TRACE(*input == '\0' ? "standard input the terminal" : "standard input redirected");
        TmuxSession pane("keys");
        ASSERT_TRUE(pane.Start("cd " + Quoted(directory_.string()) + " && " +
                                   Quoted(ZIRK_EXECUTABLE) + " --audio null ENDLESS.MOD " + input +
                                   "; s=$?; echo; echo ZIRK-EXIT-$s; sleep 60",
                               80, 25));
        std::string shown = pane.WaitFor([](const std::string& p) { return ShownRow(p) >= 0; });
        ASSERT_GE(ShownRow(shown), 0) << shown;
        const int volume = ShownVolume(shown);
        ASSERT_GE(volume, 0) << shown;
        for (const char* alt : {"M-x", "M-]", "M-d", "M-["}) pane.SendKeys(alt);
        std::this_thread::sleep_for(500ms);
        shown = pane.Pane();
        EXPECT_FALSE(Contains(shown, "ZIRK-EXIT-")) << "an Alt key ended the module: " << shown;
        EXPECT_EQ(ShownVolume(shown), volume) << "an Alt key acted as another key: " << shown;
        pane.SendKeys("Escape");
        shown = pane.WaitFor([](const std::string& p) { return Contains(p, "ZIRK-EXIT-"); });
        EXPECT_TRUE(Contains(shown, "ZIRK-EXIT-0")) << shown;
    }
}

// On 24 rows the 25-row screen loses its bottom frame row and shows no notice; on fewer rows the
// notice stays; a resize draws the screen afresh at the new size.
TEST_F(TmuxTerminalTest, SmallTerminalsAndResizes) {
    ASSERT_TRUE(Run("", "--audio null ENDLESS.MOD", 80, 24));
    std::string pane = WaitForScreen();
    std::vector<std::string> lines = Lines(pane);
    ASSERT_EQ(lines.size(), 24u) << pane;
    EXPECT_TRUE(Contains(lines[0], "- Zirkophone v1.01\u00DF")) << pane;
    EXPECT_FALSE(Contains(pane, "ZIRK needs")) << pane;
    // The last row shown is the screen's 24th: the footer's middle row, not the notice.
    EXPECT_TRUE(Contains(lines[23], "\u2588\u2588\u2584\u2584")) << lines[23];

    tmux_.Resize(80, 23);
    pane = WaitFor([](const std::string& p) { return Contains(p, "ZIRK needs"); });
    lines = Lines(pane);
    ASSERT_EQ(lines.size(), 23u) << pane;
    EXPECT_TRUE(Contains(lines[22], "ZIRK needs a terminal of 80x25; this one is 80x23")) << pane;

    tmux_.Resize(80, 25);
    pane = WaitFor([](const std::string& p) {
        const auto l = Lines(p);
        return l.size() == 25 && Contains(l[24], "\u2588\u2588\u2588\u2588");
    });
    lines = Lines(pane);
    ASSERT_EQ(lines.size(), 25u) << pane;
    EXPECT_FALSE(Contains(pane, "ZIRK needs")) << pane;
    EXPECT_TRUE(Contains(lines[0], "- Zirkophone v1.01\u00DF")) << pane;
    EXPECT_TRUE(Contains(lines[24], "\u2588\u2588\u2588\u2588")) << pane;
    SendKey("Escape");
    EXPECT_TRUE(Contains(WaitForExit(), "ZIRK-EXIT-0"));
}

bool HasColours(const std::string& pane) {
    for (const char* colour : {"\x1b[34m", "\x1b[44m", "\x1b[33m", "\x1b[93m", "\x1b[37m"}) {
        if (Contains(pane, colour)) return true;
    }
    return false;
}

// The colours as the terminal describes them, none at all with NO_COLOR.
TEST_F(TmuxTerminalTest, ColoursFollowTermAndNoColor) {
    struct Case {
        const char* environment;
        bool colours;
        bool bright;  // the bright colours as colours of their own, not as bold
    };
    for (const Case& c : {Case{"TERM=xterm-256color", true, true}, Case{"TERM=screen", true, false},
                          Case{"TERM=xterm-256color NO_COLOR=1", false, false},
                          Case{"TERM=xterm-256color NO_COLOR=", true, true}}) {
        SCOPED_TRACE(c.environment);
        TmuxSession pane("colours");
        ASSERT_TRUE(pane.Start("cd " + Quoted(directory_.string()) + " && env " + c.environment +
                                   " " + Quoted(ZIRK_EXECUTABLE) +
                                   " --audio null ENDLESS.MOD; sleep 60",
                               80, 25));
        std::string shown = pane.WaitFor([](const std::string& p) { return ShownRow(p) >= 0; });
        ASSERT_GE(ShownRow(shown), 0) << shown;
        EXPECT_TRUE(Contains(shown, "Name.......: ENDLESS.MOD")) << shown;
        std::this_thread::sleep_for(200ms);
        const std::string escapes = pane.Pane(true);
        EXPECT_EQ(HasColours(escapes), c.colours) << escapes;
        // The title row is bright white on blue.
        EXPECT_EQ(Contains(escapes, "\x1b[97m"), c.bright) << escapes;
        if (c.colours && !c.bright) {
            EXPECT_TRUE(Contains(escapes, "\x1b[1m")) << "bright as bold: " << escapes;
        }
        pane.SendKeys("Escape");
    }
}

// TERM=dumb: no full-screen drawing; a status line a second on standard error instead, and the
// keys still work.
TEST_F(TmuxTerminalTest, DumbTerminalGetsStatusLines) {
    ASSERT_TRUE(Run("TERM=dumb", "--audio null ENDLESS.MOD"));
    std::string pane = WaitFor([](const std::string& p) {
        return Contains(p, "ENDLESS.MOD  order 0/0  row ") && Contains(p, "0:02");
    });
    EXPECT_TRUE(Contains(pane, "0:01")) << pane;
    EXPECT_TRUE(Contains(pane, "0:02")) << pane;
    EXPECT_FALSE(Contains(pane, "Name.......:")) << pane;
    ExpectFullScreen(false, "on a dumb terminal");
    // One line per second: the row moves on by 8 rows a second at speed 6 and 125 BPM.
    for (const std::string& line : Lines(pane)) {
        if (!Contains(line, "  order ")) continue;
        EXPECT_EQ(line.rfind("ENDLESS.MOD  order 0/0  row ", 0), 0u) << line;
        EXPECT_TRUE(Contains(line, "/63  0:0")) << line;
    }
    SendKey("Escape");
    pane = WaitForExit();
    EXPECT_TRUE(Contains(pane, "ZIRK-EXIT-0")) << pane;
}

}  // namespace
}  // namespace zirk::testkit
