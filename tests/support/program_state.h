// Puts every global the program keeps back at its start value, as DOS gives a program just loaded,
// so that in-process tests and fuzzers can run the program again and again.
#pragma once

namespace zirk::testkit {

// A run that ended in an error report may have left the card playing; it is stopped first.
void ResetProgramState();

}  // namespace zirk::testkit
