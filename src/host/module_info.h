// `zirk --info FILE...`: what each module holds and how long its song plays, one block of
// "key: value" lines per file, without sound and without the status screen.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/song_length.h"
#include "module/model.h"

namespace host {

// "m:ss.mmm" of card time, truncated to the millisecond.
std::string FormatSongTime(int64_t nanoseconds);

// The block of a loaded module. `modSignature` is the four bytes a 31-instrument MOD names itself
// with (empty for other files).
std::string ModuleInfoBlock(const std::string& file, const zirk::Module& module,
                            const std::string& modSignature,
                            const zirk::analysis::SongLength& song);

// The block of a file that did not load: the program's own report of the step that failed.
std::string FailedInfoBlock(const std::string& file, int32_t errorCode);

// Loads each file the way the player does (its name completed, the loader chosen by its
// extension) and writes its block to `out`, blocks separated by an empty line. 0 when every file
// loaded, else EXIT_INFO_FAILED; a file that fails does not keep the next from being shown.
int ShowModuleInfo(const std::vector<std::string>& files, std::FILE* out);

inline constexpr int EXIT_INFO_FAILED = 1;

}  // namespace host
