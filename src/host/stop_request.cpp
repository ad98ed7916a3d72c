/*
 * The handler keeps the first SIGINT or SIGTERM in one variable, which StopSignal reports and
 * ReleaseStopSignals leaves as it is.
 */
#include "host/stop_request.h"

#include <signal.h>

#include "host/terminal.h"

namespace host {
namespace {

volatile sig_atomic_t stopSignal = 0;

void NoteStop(int number) {
    if (stopSignal == 0) stopSignal = number;
}

}  // namespace

void CatchStopSignals() {
    // Without SA_RESTART, a blocking call interrupted by these signals can fail with EINTR.
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    LetInterruptKeySignal();
}

void ReleaseStopSignals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

int StopSignal() {
    return stopSignal;
}

}  // namespace host
