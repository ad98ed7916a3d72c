// Measurements of recorded or converted sound for the audio tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace audio_test {

// Interleaved stereo frames of a sine of `hz` at `amplitude` on both channels.
std::vector<int16_t> StereoSine(double hz, uint32_t rate, size_t frames, double amplitude,
                                size_t firstFrame = 0);

// One channel of interleaved stereo.
std::vector<int16_t> Channel(std::span<const int16_t> interleaved, size_t channel);

// The frequency of a periodic signal from the instants of its upward zero crossings (linearly
// interpolated between samples); 0 when it crosses fewer than twice.
double ZeroCrossingFrequency(std::span<const int16_t> mono, uint32_t rate);

// Root mean square, in 16-bit units.
double Rms(std::span<const int16_t> mono);

// The longest run of frames in which no channel reaches `threshold`.
size_t LongestQuietRun(std::span<const int16_t> interleaved, int threshold);

// The first and one past the last frame in which some channel reaches `threshold`.
struct Extent {
    size_t first = 0;
    size_t end = 0;
};
Extent LoudExtent(std::span<const int16_t> interleaved, int threshold);

}  // namespace audio_test
