// The modules named on the emulated PC's command line, as the program will look for them: what a
// wildcard pattern matches and what an @list names, the files each name can open, and the one
// @list the launcher hands the program for several modules.
#pragma once

#include <string>
#include <vector>

#include "host/dos_names.h"

namespace host {

// A DOS wildcard ("*" or "?") in the name part.
bool IsWildcardPattern(const std::string& argument);

// The name under which the program, upper-casing it, opens the file `name` names (a host path,
// or a name as the DOS layer resolves it): `name` itself when that reaches the same file, is
// plain ASCII and fits the program's 128 bytes; else the file's DOS name in the same directory
// (code page 437, an alias where names differ only in case); else that name on a drive letter
// mapped in `drives` to the file's directory. `inList`: the name must also be one a list line
// can hold (no blank, tab or ";"). A name that reaches no file is given as it is.
std::string ProgramName(const std::string& name, bool inList, DosDrives& drives);

// The program's one argument for one command-line argument: a module as ProgramName gives it, a
// pattern (its directory on a drive when too long), an @list by its file's ProgramName.
std::string ProgramArgument(const std::string& argument, DosDrives& drives);

// The modules the arguments stand for, in order: a pattern's matches, an @list's entries as they
// are, the modules. With `drives`, each as a list line gives it to the program (ProgramName);
// without, the matches as host paths and the modules as written.
std::vector<std::string> ExpandModules(const std::vector<std::string>& arguments,
                                       DosDrives* drives = nullptr);

// Every host file the arguments may make the program read: the list files, the modules with the
// extensions the program tries, the pattern's matches. Files that do not exist are left out.
std::vector<std::string> InputFiles(const std::vector<std::string>& arguments);

// A list file in memory holding `modules`, one per line; returns its descriptor (closed at exit)
// or -1 with the reason in `error`. The program reads it as "@/proc/self/fd/N".
int WritePlaylist(const std::vector<std::string>& modules, std::string& error);
std::string PlaylistArgument(int fd);

}  // namespace host
