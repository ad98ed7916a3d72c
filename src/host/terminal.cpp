#include "host/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// Everything a signal handler reads is set up before the handlers are installed.
struct TerminalState {
    bool installed = false;
    bool raw = false;  // standard input is a terminal that we put into raw mode
    termios saved{};
    std::atomic<bool> suspended{false};
    std::array<char, 128> restoreText{};
    std::atomic<size_t> restoreLength{0};
};
TerminalState terminal;

constexpr std::array<int, 4> CRASH_SIGNALS = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr std::array<int, 2> END_SIGNALS = {SIGTERM, SIGHUP};

void WriteRestoreText() {
    const size_t length = terminal.restoreLength.load();
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(STDOUT_FILENO, terminal.restoreText.data() + done, length - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

// Restores the terminal and dies of the same signal, so the parent sees the real cause.
void RestoreAndReraise(int number) {
    RestoreTerminal();
    signal(number, SIG_DFL);
    raise(number);
}

void EnterRaw() {
    termios raw = terminal.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
    // Output keeps its processing, so console text ending in "\n" starts its next line at the left.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// A stack of its own for the crash handler, so a stack overflow is still caught.
void InstallAlternateStack() {
    static std::array<char, 64 * 1024> stack;
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    sigaltstack(&alternate, nullptr);
}

}  // namespace

bool InstallTerminal() {
    if (terminal.installed) return terminal.raw;
    terminal.installed = true;
    terminal.raw = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal.saved) == 0;

    InstallAlternateStack();
    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int number : CRASH_SIGNALS) sigaction(number, &action, nullptr);
    for (int number : END_SIGNALS) sigaction(number, &action, nullptr);
    // Ctrl+C reaches the program as a key; a SIGINT sent from elsewhere must not end it either.
    signal(SIGINT, SIG_IGN);
    std::atexit(RestoreTerminal);

    if (terminal.raw) EnterRaw();
    return terminal.raw;
}

void SuspendTerminal() {
    if (terminal.suspended.exchange(true)) return;
    if (terminal.raw) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
}

void ResumeTerminal() {
    if (!terminal.suspended.exchange(false)) return;
    if (terminal.raw) {
        // What the child left unread was typed for it.
        tcflush(STDIN_FILENO, TCIFLUSH);
        EnterRaw();
    }
}

bool TerminalSuspended() {
    return terminal.suspended.load();
}

void RestoreTerminal() {
    WriteRestoreText();
    if (terminal.raw) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
}

void SetTerminalRestoreText(const char* text) {
    const size_t length = std::min(std::strlen(text), terminal.restoreText.size() - 1);
    terminal.restoreLength.store(0);
    std::memcpy(terminal.restoreText.data(), text, length);
    terminal.restoreLength.store(length);
}

size_t ReadTerminal(std::span<uint8_t> buffer) {
    if (!terminal.raw || terminal.suspended.load() || buffer.empty()) return 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return 0;
    const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace host
