#include "host/stop_request.h"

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
    termios modes{};
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_lflag |= ISIG;
        modes.c_cc[VQUIT] = _POSIX_VDISABLE;
        modes.c_cc[VSUSP] = _POSIX_VDISABLE;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
}

void ReleaseStopSignals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

int StopSignal() {
    return stopSignal;
}

}  // namespace host
