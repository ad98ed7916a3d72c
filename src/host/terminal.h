// The controlling terminal: raw, non-blocking key input while the program runs, and the terminal
// always given back in its normal state: at exit, on SIGTERM and SIGHUP, and on a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace host {

// Puts standard input into raw mode when it is a terminal (Ctrl+C, Ctrl+\ and Ctrl+Z arrive as
// bytes, not signals), and installs the restoring exit and signal handlers. SIGINT from elsewhere
// is ignored while the program runs. Returns whether standard input is a terminal in raw mode.
bool InstallTerminal();

// Gives the terminal back in its normal state (for a child program) and takes it again.
void SuspendTerminal();
void ResumeTerminal();
bool TerminalSuspended();

// The final restore; safe in a signal handler, and harmless when called more than once.
void RestoreTerminal();

// Text written to standard output when the terminal is restored at exit or on a signal (leaving
// the alternate screen, showing the cursor). At most 127 bytes; empty by default.
void SetTerminalRestoreText(const char* text);

// Reads the bytes waiting on the raw terminal without blocking; 0 when none, when standard input
// is not a terminal or while it is suspended.
size_t ReadTerminal(std::span<uint8_t> buffer);

}  // namespace host
