#include "host/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace host {
namespace {

volatile sig_atomic_t stopSignal = 0;

void NoteStop(int number) {
    if (stopSignal == 0) stopSignal = number;
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal the keys come from: standard input, else the controlling terminal.
    const bool input = isatty(STDIN_FILENO);
    const int fd = input ? STDIN_FILENO : open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes{};
    if (fd >= 0 && tcgetattr(fd, &modes) == 0) {
        modes.c_lflag |= ISIG;
        modes.c_cc[VQUIT] = _POSIX_VDISABLE;
        modes.c_cc[VSUSP] = _POSIX_VDISABLE;
        tcsetattr(fd, TCSANOW, &modes);
    }
    if (!input && fd >= 0) close(fd);
}

void ReleaseStopSignals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

int StopSignal() {
    return stopSignal;
}

}  // namespace host
