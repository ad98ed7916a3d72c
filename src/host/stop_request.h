// A render stopped from outside: SIGINT (Ctrl+C on the terminal too) and SIGTERM are noted, not
// acted on at once, so that the render can end its file properly and say where it stopped.
#pragma once

namespace host {

// Catches SIGINT and SIGTERM from now on. Ctrl+C on the terminal in raw mode raises SIGINT again
// (Ctrl+\ stays a key; Ctrl+Z suspends as ever).
void CatchStopSignals();
// Forgets the signal handlers (back to the default actions).
void ReleaseStopSignals();
// The signal that asked for the stop, 0 while none did.
int StopSignal();
// The exit status of a run stopped by `signal`: 128 plus its number, as a shell reports it.
inline int StoppedStatus(int signal) {
    return 128 + signal;
}

}  // namespace host
