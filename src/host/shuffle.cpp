#include "host/shuffle.h"

#include <random>
#include <utility>

namespace host {

uint64_t ShuffleSeed(const std::optional<uint64_t>& given) {
    if (given) return *given;
    std::random_device device;
    return (uint64_t{device()} << 32) | device();
}

void ShufflePlaylist(std::vector<std::string>& playlist, uint64_t seed) {
    std::mt19937_64 generator(seed);
    for (size_t i = playlist.size(); i > 1; --i) {
        // An unbiased draw from 0..i-1: values in the incomplete last span are drawn again.
        const uint64_t span = i;
        const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        uint64_t draw = generator();
        while (draw >= limit) draw = generator();
        std::swap(playlist[i - 1], playlist[draw % span]);
    }
}

}  // namespace host
