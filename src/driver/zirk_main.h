// The program's entry: banner, conventional-memory blocks and break guard, the command line, then
// every module the module source names, each played until it ends or the user moves on.
#pragma once

namespace zirk {

int ZirkMain(int argc, char** argv);

// Puts every global the program keeps back at its start value, as DOS gives a program just
// loaded: ZirkMain starts with it, and in-process tests and fuzzers run the program again and
// again after it. A run that ended in an error report may have left the card playing; it is
// stopped first.
void ResetProgram();

// The loading line of `moduleName`: on the console before the status screen was ever built,
// afterwards on row 3 of the screen still showing the previous module.
void ShowLoadingLine();

// The status of a normal end of run (255 is kept for errors and the usage text).
inline constexpr int EXIT_STATUS_OK = 0;

}  // namespace zirk
