// The modules named on the emulated PC's command line, as the program will look for them: what a
// wildcard pattern matches and what an @list names, the files each name can open, and the one
// @list the launcher hands the program for several modules.
#pragma once

#include <string>
#include <vector>

namespace host {

// A DOS wildcard ("*" or "?") in the name part.
bool IsWildcardPattern(const std::string& argument);

// The modules the arguments stand for, in order, each as the program is to be given it: a
// pattern's matches (with the pattern's directory), an @list's entries, a module as it is.
std::vector<std::string> ExpandModules(const std::vector<std::string>& arguments);

// Every host file the arguments may make the program read: the list files, the modules with the
// extensions the program tries, the pattern's matches. Files that do not exist are left out.
std::vector<std::string> InputFiles(const std::vector<std::string>& arguments);

// A list file in memory holding `modules`, one per line; returns its descriptor (closed at exit)
// or -1 with the reason in `error`. The program reads it as "@/proc/self/fd/N".
int WritePlaylist(const std::vector<std::string>& modules, std::string& error);
std::string PlaylistArgument(int fd);

}  // namespace host
