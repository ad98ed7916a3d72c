// The controlling terminal: raw, non-blocking key input while the program runs, and the terminal
// always given back in its normal state: at exit, on a signal that ends the run, on a crash, and
// while the run is stopped (Ctrl+Z, SIGTSTP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

// Takes the terminal for keys: standard input when it is a terminal, else the controlling
// terminal (/dev/tty), else none. The terminal goes into raw mode (Ctrl+C and Ctrl+\ arrive as
// bytes; the suspend character still sends SIGTSTP). Installs the restoring exit and signal
// handlers: SIGTERM, SIGHUP, SIGQUIT and SIGPIPE end the run with status 128 + the signal, a
// crash dies of its signal; SIGTSTP, SIGCONT and SIGWINCH are only noted (TakeTerminalEvents).
// SIGINT from elsewhere is ignored while the program runs. Returns whether there is a terminal
// in raw mode.
bool InstallTerminal();

// From now on the terminal's interrupt character (Ctrl+C) sends SIGINT again, raw mode or not
// (a render that Ctrl+C stops); the quit character stays a key.
void LetInterruptKeySignal();

// Gives the terminal back in its normal state (for a child program) and takes it again.
void SuspendTerminal();
void ResumeTerminal();
// True while the terminal is not ours to draw on or read: a child has it, or the run was stopped
// and is not (yet) back in the foreground.
bool TerminalSuspended();
// The two halves of that: a child program has the terminal; the run was stopped or is in the
// background.
bool ChildHasTerminal();
bool TerminalAway();

// The final restore; safe in a signal handler, and harmless when called more than once.
void RestoreTerminal();

// Text written to standard output when the terminal is restored at exit, on a signal or before a
// stop (leaving the alternate screen, showing the cursor). At most 127 bytes; empty by default.
void SetTerminalRestoreText(const char* text);

// Reads the bytes waiting on the raw terminal without blocking; 0 when none, when there is no
// terminal or while it is suspended.
size_t ReadTerminal(std::span<uint8_t> buffer);

// What the signal handlers noted since the last call.
struct TerminalEvents {
    bool stop = false;       // SIGTSTP: the user asks the run to stop
    bool continued = false;  // SIGCONT: the run goes on after a stop
    bool resized = false;    // SIGWINCH
};
TerminalEvents TakeTerminalEvents();

// Stops the process as SIGTSTP does, with the terminal's modes put back (the caller leaves the
// text screen first); returns once it is continued, with the terminal taken back when the run is
// in the foreground (else TerminalSuspended stays true until TakeBackTerminal succeeds).
void StopUntilContinued();
// After a continue, and while the run is in the background: raw mode again once the run is in
// the foreground (a shell sets its own modes while a job is stopped). Returns whether the
// terminal is ours again; while it is not, TerminalSuspended is true.
bool TakeBackTerminal();

}  // namespace host
