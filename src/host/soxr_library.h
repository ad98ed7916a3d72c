// libsoxr, loaded on the first rate conversion rather than when the process starts: the library
// pulls in libgomp and libm, and most runs never convert (the card's rate is the output's).
// The header still gives the types; the entry points come from the library loaded at run time.
#pragma once

#include <soxr.h>

#include <string>

namespace host {

// The runtime library's name (Debian: libsoxr0).
inline constexpr const char* SOXR_LIBRARY_NAME = "libsoxr.so.0";

// libsoxr's entry points that the resampler uses.
struct SoxrLibrary {
    decltype(&soxr_io_spec) ioSpec = nullptr;
    decltype(&soxr_quality_spec) qualitySpec = nullptr;
    decltype(&soxr_runtime_spec) runtimeSpec = nullptr;
    decltype(&soxr_create) create = nullptr;
    decltype(&soxr_process) process = nullptr;
    decltype(&soxr_delete) destroy = nullptr;
};

// The library `name`, loaded on the first call for it and kept for the rest of the process (its
// OpenMP runtime keeps threads and global state that unloading would lose). nullptr and the
// loader's reason in `error` when it cannot be loaded or lacks one of the functions.
const SoxrLibrary* LoadSoxrLibrary(const std::string& name, std::string& error);

}  // namespace host
