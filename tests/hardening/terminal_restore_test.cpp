// The zirk binary on a pseudo-terminal, ended every way a run can end: the terminal's modes are
// the ones it started with, the alternate screen is left and the cursor shown, and what the
// program prints on the way out lands on the normal screen after the status screen is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "hardening/real_files.h"
#include "support/module_builder.h"

namespace zirk::hardening {
namespace {

using Clock = std::chrono::steady_clock;
namespace kit = zirk::testkit;

constexpr std::string_view ENTER_SCREEN = "\x1b[?1049h";
constexpr std::string_view LEAVE_SCREEN = "\x1b[?1049l";
constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
constexpr int STILL_RUNNING = -1;
constexpr int KILLED_BY = 1000;  // a status of KILLED_BY + n: signal n ended the run

// A song of `rows` rows at `speed`; with `forever` it jumps back to its start at the end.
std::vector<uint8_t> Song(int speed, int rows, bool forever) {
    kit::ModSpec spec;
    spec.samples.push_back(kit::Looped(kit::SineSample(64), 0, 64));
    spec.orders = {0};
    spec.patterns.push_back(kit::Pattern(64, 4));
    spec.patterns[0].At(0, 0) = kit::Note("C-2", 1, 'F', speed);
    spec.patterns[0].At(rows - 1, 1) = forever ? kit::Fx('B', 0) : kit::Fx('D', 0);
    return kit::BuildMod(spec);
}

// How a run ends, and what the user does to end it once the status screen shows.
struct WayOut {
    const char* name;
    std::vector<std::string> arguments;
    int action;             // 0: nothing; > 0: this signal; < 0: type this key (negated)
    int status;             // exit status, or KILLED_BY + the signal
    bool screenShown;       // the status screen comes up before the end
    const char* lastWords;  // text printed after the screen is left (may be empty)
};

void PrintTo(const WayOut& way, std::ostream* out) {
    *out << way.name;
}

class TerminalRestore : public ::testing::TestWithParam<WayOut> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        ASSERT_TRUE(kit::WriteFile(scratch_.path() / "SHORT.MOD", Song(1, 16, false)));
        ASSERT_TRUE(kit::WriteFile(scratch_.path() / "LONG.MOD", Song(6, 64, true)));
        ASSERT_TRUE(
            kit::WriteFile(scratch_.path() / "BROKEN.LST",
                           std::vector<uint8_t>{'S', 'H', 'O', 'R', 'T', '.', 'M', 'O', 'D', '\n',
                                                'G', 'O', 'N', 'E', '.', 'M', 'O', 'D', '\n'}));
    }
    void TearDown() override {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    void Start(const std::vector<std::string>& arguments) {
        winsize size{};
        size.ws_row = 60;
        size.ws_col = 100;
        int slave = -1;
        ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave, &initial_), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            close(master_);
            if (login_tty(slave) != 0 || chdir(scratch_.path().c_str()) != 0) _exit(126);
            unsetenv("ULTRASND");
            setenv("TERM", "xterm-256color", 1);
            std::vector<char*> argv = {const_cast<char*>(ZIRK_EXECUTABLE)};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ZIRK_EXECUTABLE, argv.data());
            _exit(127);
        }
        close(slave);
    }

    // Reads what the terminal shows, for at most `timeout`.
    void Read(std::chrono::milliseconds timeout) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) shown_.append(buffer, static_cast<size_t>(n));
    }
    bool WaitFor(std::string_view text) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (shown_.find(text) == std::string::npos) {
            if (Clock::now() > deadline) return false;
            Read(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The exit status, KILLED_BY + the signal, or STILL_RUNNING after the timeout.
    int Wait(std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // The output the run left behind is still in the terminal's buffer.
                for (int i = 0; i < 20; ++i) Read(std::chrono::milliseconds(5));
                return WIFEXITED(status) ? WEXITSTATUS(status) : KILLED_BY + WTERMSIG(status);
            }
            Read(std::chrono::milliseconds(10));
        }
        return STILL_RUNNING;
    }
    termios Modes() const {
        termios modes{};
        tcgetattr(master_, &modes);
        return modes;
    }

    ScratchDirectory scratch_;
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    termios initial_{};
    std::string shown_;
};

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Whether the last `on` sequence (if any) is followed by an `off`.
bool SwitchedBack(const std::string& shown, std::string_view on, std::string_view off) {
    const size_t lastOn = shown.rfind(on);
    if (lastOn == std::string::npos) return true;
    const size_t lastOff = shown.rfind(off);
    return lastOff != std::string::npos && lastOff > lastOn;
}

TEST_P(TerminalRestore, TheTerminalIsAsItWasBefore) {
    const WayOut& way = GetParam();
    Start(way.arguments);
    if (way.screenShown) {
        ASSERT_TRUE(WaitFor(ENTER_SCREEN)) << shown_;
        EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), 0u) << "raw while the program runs";
    }
    if (way.action > 0) kill(pid_, way.action);
    if (way.action < 0) {
        const char key = static_cast<char>(-way.action);
        ASSERT_EQ(write(master_, &key, 1), 1);
    }
    ASSERT_EQ(Wait(std::chrono::seconds(20)), way.status) << shown_;

    EXPECT_TRUE(SameModes(Modes(), initial_)) << "terminal modes not restored";
    EXPECT_EQ(shown_.find(ENTER_SCREEN) != std::string::npos, way.screenShown) << shown_;
    EXPECT_TRUE(SwitchedBack(shown_, ENTER_SCREEN, LEAVE_SCREEN))
        << "still on the alternate screen";
    EXPECT_TRUE(SwitchedBack(shown_, HIDE_CURSOR, SHOW_CURSOR)) << "cursor left hidden";
    if (*way.lastWords != '\0') {
        const size_t words = shown_.rfind(way.lastWords);
        ASSERT_NE(words, std::string::npos) << shown_;
        const size_t left = shown_.rfind(LEAVE_SCREEN);
        if (way.screenShown) {
            EXPECT_GT(words, left) << "printed on the alternate screen";
        }
    }
}

const std::vector<std::string> LONG = {"--audio", "null", "LONG.MOD"};

INSTANTIATE_TEST_SUITE_P(
    Ways, TerminalRestore,
    ::testing::Values(
        WayOut{"SongEnds", {"--audio", "null", "SHORT.MOD"}, 0, 0, true, "Thanks for listening!"},
        WayOut{"EscKey", LONG, -27, 0, true, "Thanks for listening!"},
        WayOut{"LengthOption",
               {"--audio", "null", "--length", "1", "LONG.MOD"},
               0,
               0,
               true,
               "Thanks for listening!"},
        WayOut{"ErrorBeforeTheScreen",
               {"--audio", "null", "GONE.MOD"},
               0,
               255,
               false,
               "ERROR opening file."},
        WayOut{"ErrorAfterTheScreen",
               {"--audio", "null", "@BROKEN.LST"},
               0,
               255,
               true,
               "ERROR opening file."},
        WayOut{"Usage", {"--audio", "null"}, 0, 255, false, "Usage:"},
        WayOut{"BadOption", {"--no-such-option", "LONG.MOD"}, 0, 2, false, ""},
        WayOut{"Sigterm", LONG, SIGTERM, 128 + SIGTERM, true, ""},
        WayOut{"Sighup", LONG, SIGHUP, 128 + SIGHUP, true, ""},
        WayOut{"Sigquit", LONG, SIGQUIT, 128 + SIGQUIT, true, ""},
        WayOut{"Sigpipe", LONG, SIGPIPE, 128 + SIGPIPE, true, ""},
        WayOut{"Segfault", LONG, SIGSEGV, KILLED_BY + SIGSEGV, true, ""},
        WayOut{"Abort", LONG, SIGABRT, KILLED_BY + SIGABRT, true, ""}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zirk::hardening
