// The terminal's title while a module plays in real time: the module, the music played against
// what the module will play, and "paused" while the PC is held. The title the terminal had is put
// back at the end (the terminal's own title stack).
#pragma once

#include <cstdio>
#include <string>

#include "machine/clock.h"

namespace host {

// "ZIRK: DEMO.MOD 0:42 / 2:05", "... / ?" when the length is not known, " (paused)" when paused.
std::string TitleText(const std::string& module, machine::Nanoseconds music,
                      machine::Nanoseconds length, bool paused);

class TerminalTitle {
  public:
    explicit TerminalTitle(std::FILE* out) : out_(out) {}
    // Writes the title when its text changed (the first time, the old title is saved first).
    void Show(const std::string& text);
    // Puts the saved title back; nothing when none was shown.
    void Restore();
    // What puts it back, for the restore on a signal.
    static constexpr const char* RESTORE_SEQUENCE = "\x1B[23;0t";

  private:
    std::FILE* out_;
    bool saved_ = false;
    std::string shown_;
};

}  // namespace host
