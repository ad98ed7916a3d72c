// End to end: the real zirk binary in a detached tmux pane of 80x50, its status screen captured
// as the terminal shows it, and keys sent the way a user types them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/module_builder.h"

namespace zirk::testkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a shell command and returns its standard output; `status` gets the exit status.
std::string Capture(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int result = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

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
        if (Capture("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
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
        socket_ = "zirk-display-" + std::to_string(getpid());
    }
    void TearDown() override {
        if (!socket_.empty()) Capture(Tmux("kill-server") + " 2>/dev/null");
        if (!directory_.empty()) fs::remove_all(directory_);
    }

    std::string Tmux(const std::string& arguments) const {
        return "tmux -L '" + socket_ + "' " + arguments;
    }
    std::string Pane() const { return Capture(Tmux("capture-pane -p -t zirk")); }
    void SendKey(const std::string& key) const { Capture(Tmux("send-keys -t zirk " + key)); }
    // Polls the pane until `ready` holds or the time is up; returns the last capture.
    std::string WaitFor(const std::function<bool(const std::string&)>& ready,
                        std::chrono::milliseconds limit = 10s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string pane = Pane();
        while (!ready(pane) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            pane = Pane();
        }
        return pane;
    }

    fs::path directory_;
    fs::path module_;
    std::string socket_;
};

TEST_F(TmuxScreenTest, StatusScreenAndKeysReachTheProgram) {
    const std::string command = std::string("'") + ZIRK_EXECUTABLE + "' --audio null '" +
                                module_.string() + "'; echo; echo ZIRK-EXIT-$?; sleep 30";
    int status = -1;
    Capture(Tmux("new-session -d -x 80 -y 50 -s zirk \"" + command + "\""), &status);
    ASSERT_EQ(status, 0) << "tmux did not start";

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
                                "'; echo; echo ZIRK-EXIT-$?; sleep 30";
    int status = -1;
    Capture(Tmux("new-session -d -x 80 -y 50 -s zirk \"" + command + "\""), &status);
    ASSERT_EQ(status, 0) << "tmux did not start";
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

}  // namespace
}  // namespace zirk::testkit
