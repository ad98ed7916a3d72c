// DOS names on the host file system: "\" and "/" both separate, a drive letter is accepted and
// dropped, and each part of the path is matched exactly first, then without regard to case.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/binding.h"

namespace host {

// The host path of `dosName`, resolved part by part from `base` (a relative name) or the root
// (a name beginning with a separator). A part that matches nothing is kept as written, so a name
// that does not exist resolves to a path that does not either.
std::string ResolveDosName(const std::string& dosName, const std::string& base = ".");

// The entries of a host directory in directory order ("." and ".." and the `hidden` files left
// out); empty when it cannot be read.
std::vector<platform::HostDirectoryEntry> ListHostDirectory(
    const std::string& hostDirectory, const std::vector<std::pair<dev_t, ino_t>>& hidden = {});

// Opens a host file for DOS to read. Only a regular file opens: a directory, a device, a FIFO or a
// socket fails like a missing file, and the open never waits (not even on a FIFO without a
// writer). nullptr when it fails.
std::FILE* OpenHostFile(const std::string& hostPath);

}  // namespace host
