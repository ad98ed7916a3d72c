// `--shuffle`: the playlist in a random order; with a seed, the same order on every run and
// every machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The given seed, or a fresh one from the system's random source.
uint64_t ShuffleSeed(const std::optional<uint64_t>& given);

// Fisher-Yates with a 64-bit generator whose draws are fixed by the seed alone (no library
// distribution, whose results may differ between library versions).
void ShufflePlaylist(std::vector<std::string>& playlist, uint64_t seed);

}  // namespace host
