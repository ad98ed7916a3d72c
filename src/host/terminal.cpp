#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// Everything a signal handler reads is set up before the handlers are installed.
struct TerminalState {
    bool installed = false;
    bool raw = false;  // `fd` is a terminal that we put into raw mode
    int fd = -1;       // where keys come from: standard input or the controlling terminal
    termios saved{};
    std::atomic<bool> suspended{false};  // a child program has the terminal
    std::atomic<bool> away{false};       // stopped, or continued in the background
    std::array<char, 128> restoreText{};
    std::atomic<size_t> restoreLength{0};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> continued{false};
    std::atomic<bool> resized{false};
    bool interruptSignals = false;  // the interrupt character keeps its SIGINT
};
TerminalState terminal;

constexpr std::array<int, 4> CRASH_SIGNALS = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr std::array<int, 4> END_SIGNALS = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// The status of a run ended by signal n, as a shell reports it.
constexpr int SIGNAL_STATUS_BASE = 128;

void WriteRestoreText() {
    const size_t length = terminal.restoreLength.load();
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(STDOUT_FILENO, terminal.restoreText.data() + done, length - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

// A crash: restores the terminal and dies of the same signal, so a core dump still happens.
void RestoreAndReraise(int number) {
    RestoreTerminal();
    signal(number, SIG_DFL);
    raise(number);
}

// A request to end the run: the terminal first, then the status a shell gives a killed job.
void RestoreAndExit(int number) {
    RestoreTerminal();
    _exit(SIGNAL_STATUS_BASE + number);
}

void NoteSignal(int number) {
    switch (number) {
        case SIGTSTP: terminal.stopRequested.store(true); break;
        case SIGCONT: terminal.continued.store(true); break;
        case SIGWINCH: terminal.resized.store(true); break;
        default: break;
    }
}

void EnterRaw() {
    termios raw = terminal.saved;
    // Signals stay on for the suspend character alone: interrupt and quit arrive as keys.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;
    if (!terminal.interruptSignals) raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
    // Output keeps its processing, so console text ending in "\n" starts its next line at the left.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal.fd, TCSANOW, &raw);
}

// Sets the terminal's modes even from the background, where tcsetattr would otherwise stop the
// process with SIGTTOU (at the end of a run sent to the background, say). Safe in a handler.
void SetModes(const termios& modes) {
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &saved);
    tcsetattr(terminal.fd, TCSANOW, &modes);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool InForeground() {
    return !terminal.raw || tcgetpgrp(terminal.fd) == getpgrp();
}

// A stack of its own for the crash handler, so a stack overflow is still caught.
void InstallAlternateStack() {
    static std::array<char, 64 * 1024> stack;
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    sigaltstack(&alternate, nullptr);
}

void Install(int number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(number, &action, nullptr);
}

// Standard input when it is a terminal, else the controlling terminal; -1 when there is none.
int KeyTerminal() {
    if (isatty(STDIN_FILENO)) return STDIN_FILENO;
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && !isatty(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool InstallTerminal() {
    if (terminal.installed) return terminal.raw;
    terminal.installed = true;
    terminal.fd = KeyTerminal();
    terminal.raw = terminal.fd >= 0 && tcgetattr(terminal.fd, &terminal.saved) == 0;

    InstallAlternateStack();
    for (int number : CRASH_SIGNALS) Install(number, RestoreAndReraise, SA_ONSTACK | SA_RESETHAND);
    for (int number : END_SIGNALS) Install(number, RestoreAndExit, SA_ONSTACK | SA_RESETHAND);
    for (int number : {SIGTSTP, SIGCONT, SIGWINCH}) Install(number, NoteSignal, SA_RESTART);
    // Ctrl+C reaches the program as a key; a SIGINT sent from elsewhere must not end it either.
    signal(SIGINT, SIG_IGN);
    std::atexit(RestoreTerminal);

    // Started in the background (zirk song.mod &): the terminal is taken once the run is brought
    // to the foreground.
    if (terminal.raw) {
        if (InForeground()) {
            EnterRaw();
        } else {
            terminal.away.store(true);
        }
    }
    return terminal.raw;
}

void LetInterruptKeySignal() {
    terminal.interruptSignals = true;
    if (terminal.raw && !TerminalSuspended()) EnterRaw();
}

void SuspendTerminal() {
    if (terminal.suspended.exchange(true)) return;
    if (terminal.raw && !terminal.away.load()) tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
}

void ResumeTerminal() {
    if (!terminal.suspended.exchange(false)) return;
    if (terminal.raw && !terminal.away.load()) {
        // What the child left unread was typed for it.
        tcflush(terminal.fd, TCIFLUSH);
        EnterRaw();
    }
}

bool TerminalSuspended() {
    return terminal.suspended.load() || terminal.away.load();
}

bool ChildHasTerminal() {
    return terminal.suspended.load();
}

bool TerminalAway() {
    return terminal.away.load();
}

void RestoreTerminal() {
    WriteRestoreText();
    if (terminal.raw) SetModes(terminal.saved);
}

void SetTerminalRestoreText(const char* text) {
    const size_t length = std::min(std::strlen(text), terminal.restoreText.size() - 1);
    terminal.restoreLength.store(0);
    std::memcpy(terminal.restoreText.data(), text, length);
    terminal.restoreLength.store(length);
}

size_t ReadTerminal(std::span<uint8_t> buffer) {
    if (!terminal.raw || TerminalSuspended() || buffer.empty()) return 0;
    pollfd input{terminal.fd, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return 0;
    const ssize_t n = read(terminal.fd, buffer.data(), buffer.size());
    return n > 0 ? static_cast<size_t>(n) : 0;
}

TerminalEvents TakeTerminalEvents() {
    TerminalEvents events;
    events.stop = terminal.stopRequested.exchange(false);
    events.continued = terminal.continued.exchange(false);
    events.resized = terminal.resized.exchange(false);
    return events;
}

void StopUntilContinued() {
    if (terminal.raw && !terminal.away.load()) SetModes(terminal.saved);
    terminal.away.store(true);
    struct sigaction stop {
    }, own{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &own);
    raise(SIGTSTP);
    // Here again after SIGCONT.
    sigaction(SIGTSTP, &own, nullptr);
    TakeBackTerminal();
}

bool TakeBackTerminal() {
    // A child in the foreground has the terminal: the run is not away, it lent the terminal.
    if (terminal.suspended.load()) return false;
    if (!InForeground()) {
        terminal.away.store(true);
        return false;
    }
    // The shell may have set its own modes while the run was stopped.
    if (terminal.raw && !terminal.suspended.load()) EnterRaw();
    terminal.away.store(false);
    return true;
}

}  // namespace host
