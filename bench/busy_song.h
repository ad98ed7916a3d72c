// Busy test songs for the benchmarks: every channel plays its own looped instrument, with a busy
// effect on every row and a new note every eighth row, so that each tick updates every voice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/module_builder.h"

namespace zirk::bench {

// An S3M of `channels` channels (1 to 32) that loops forever.
inline std::vector<uint8_t> BusySong(int channels) {
    namespace kit = zirk::testkit;
    kit::S3mSpec spec;
    spec.channels = channels;
    for (int i = 0; i < channels; ++i) {
        spec.instruments.push_back(kit::Looped(kit::SineSample(2048, 48, 90), 0, 2048));
    }
    spec.orders = {0, 1};
    const char* notes[] = {"C-4", "E-4", "G-4", "C-5", "A#3", "F-4", "D-5", "G-3"};
    const char effects[] = {'H', 'D', 'E', 'F', 'J', 'Q', 'R', 'K'};
    for (int p = 0; p < 2; ++p) {
        kit::Pattern pattern(64, channels);
        for (int row = 0; row < 64; ++row) {
            for (int c = 0; c < channels; ++c) {
                kit::Cell cell;
                if ((row + c) % 8 == 0) cell = kit::Note(notes[(row / 8 + c) % 8], 1 + c);
                cell.effect = effects[(row + c + p) % 8];
                cell.param = 0x21 + ((row * 3 + c) & 0x1F);
                pattern.At(row, c) = cell;
            }
        }
        spec.patterns.push_back(pattern);
    }
    spec.patterns[1].At(63, 0) = kit::Fx('B', 0);  // loops forever
    return kit::BuildS3m(spec);
}

// "BUSY16.S3M" for 16 channels.
inline std::string BusySongName(int channels) {
    return "BUSY" + std::string(channels < 10 ? "0" : "") + std::to_string(channels) + ".S3M";
}

// The channel counts the benchmarks and the player comparison use.
inline constexpr int BUSY_CHANNELS[] = {8, 16, 24, 32};

}  // namespace zirk::bench
