// DOS names on the host file system: "\" and "/" both separate, a drive letter is dropped (or,
// when it is one of the drives mapped to host directories, names that directory), and each part
// of the path is matched exactly first, then by its DOS name, then without regard to case.
//
// Every host file has a DOS name of its own: its characters in code page 437 where they exist
// there (a blank, a ";" and what code page 437 lacks become "_"), and, where several names would
// differ only in case, an alias "NAME~N.EXT" for all but one, as DOS on long-name file systems
// made short ones. The program only ever sees names in upper case; the alias keeps each file
// reachable.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/binding.h"

namespace host {

// Drive letters mapped to host directories ('D' -> "/home/me/music").
using DosDrives = std::map<char, std::string>;

// The host path of `dosName`, resolved part by part from `base` (a relative name), the root (a
// name beginning with a separator) or a mapped drive's directory. A part that matches nothing is
// kept as written, so a name that does not exist resolves to a path that does not either.
std::string ResolveDosName(const std::string& dosName, const std::string& base = ".",
                           const DosDrives& drives = {});

// A host name in code page 437, "_" for what cannot be in a DOS name.
std::string Cp437Name(const std::string& hostName);

// The DOS name of each entry of a host directory, by host name.
//
// A directory's names are read once and kept while the directory stays as it was read (see
// DirectoryCache): a run that resolves the same names again costs a look at each directory.
std::map<std::string, std::string> DosNamesOf(const std::string& hostDirectory);

// How long a directory must have stood unchanged before its names are kept: 3 s, a negative
// time keeps every directory read (for tests of the keeping).
void SetDirectorySettleTime(int seconds);

// The entries of a host directory in directory order under their DOS names ("." and ".." and
// the `hidden` files left out, and those whose DOS names `wanted` turns down when it is given);
// empty when it cannot be read.
std::vector<platform::HostDirectoryEntry> ListHostDirectory(
    const std::string& hostDirectory, const std::vector<std::pair<dev_t, ino_t>>& hidden = {},
    const std::function<bool(const std::string& dosName)>& wanted = nullptr);

// Opens a host file for DOS to read. Only a regular file opens: a directory, a device, a FIFO or a
// socket fails like a missing file, and the open never waits (not even on a FIFO without a
// writer). nullptr when it fails.
std::FILE* OpenHostFile(const std::string& hostPath);

}  // namespace host
