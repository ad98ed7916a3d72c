// The emulated PC's start: its options, the machine with its card, sound, screen and keyboard,
// the environment, and the program run on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The whole run of `zirk [options] ARGUMENT`; returns the exit status.
int RunZirk(int argc, char** argv);

// The program's start-up environment: the host's, plus ULTRASND for the card unless the user
// set one or `noAutoexec` keeps it out.
std::vector<std::string> StartupEnvironment(const std::vector<std::string>& hostEnvironment,
                                            uint16_t cardPort, uint8_t cardIrq, bool noAutoexec);

}  // namespace host
