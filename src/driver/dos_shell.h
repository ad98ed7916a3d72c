// Leaving to a DOS command prompt while the music plays on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zirk {

inline constexpr size_t SHELL_PATH_SIZE = 129;
inline constexpr size_t PROMPT_ENTRY_SIZE = 129;
inline constexpr size_t SAVED_DIRECTORY_SIZE = 67;

inline constexpr char DEFAULT_SHELL[] = "COMMAND.COM";
inline constexpr char PROMPT_PREFIX[] = "PROMPT=Type EXIT to return to ZIRK$_";
inline constexpr char DEFAULT_PROMPT[] = "$P$G";

extern uint8_t promptSet;
extern char shellPath[SHELL_PATH_SIZE];
// Stays in the environment for the rest of the run once put there.
extern char promptEntry[PROMPT_ENTRY_SIZE];
extern char savedDirectory[SAVED_DIRECTORY_SIZE];

// Restores the text screen, runs COMSPEC with the break keys acting as usual, then puts the
// guard, drive, directory, transfer area and status screen back. `Player.inShell` is 1 meanwhile.
void RunDosShell();

// The interpreter to run: COMSPEC, or COMMAND.COM when it is unset or does not fit the buffer
// (a cut path would run another program).
void ChooseShellPath();
// Builds and puts the PROMPT entry once per run. A PROMPT too long to fit is left as it is.
void SetShellPrompt();

// Program start: no prompt changed yet.
void ResetDosShell();

}  // namespace zirk
