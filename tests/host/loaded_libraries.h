// What a process or an executable has of shared libraries, for tests of what loads when.
#pragma once

#include <string>
#include <vector>

namespace host {

// Whether the process has the library mapped, without loading it.
bool IsLoaded(const char* name);

// The libraries an ELF executable names as needed at its start.
std::vector<std::string> NeededLibraries(const std::string& path);

}  // namespace host
