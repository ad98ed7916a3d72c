/*
 * Makes test tones and measures sound in single passes over 16-bit samples, with no state kept
 * between calls. StereoSine, Channel and the two frame scans work on left/right pairs. The
 * frequency and level measures take one channel, so stereo goes through Channel first.
 */
#include "signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace audio_test {

std::vector<int16_t> StereoSine(double hz, uint32_t rate, size_t frames, double amplitude,
                                size_t firstFrame) {
    std::vector<int16_t> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // Time counts from firstFrame, so a tone made in chunks keeps its phase: 386 frames from 0
        // are continued by firstFrame 386.
        const double t = static_cast<double>(firstFrame + i) / rate;
        const auto value =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * t)));
        out[2 * i] = value;
        out[2 * i + 1] = value;
    }
    return out;
}

std::vector<int16_t> Channel(std::span<const int16_t> interleaved, size_t channel) {
    std::vector<int16_t> out;
    out.reserve(interleaved.size() / 2);
    for (size_t i = channel; i < interleaved.size(); i += 2) out.push_back(interleaved[i]);
    return out;
}

double ZeroCrossingFrequency(std::span<const int16_t> mono, uint32_t rate) {
    double first = -1;
    double last = -1;
    size_t crossings = 0;
    for (size_t i = 1; i < mono.size(); ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            // Samples -100 and 300 give 100 / 400 = 0.25, a quarter sample after the first. The
            // signs differ, so the divisor is never 0.
            const double fraction = -static_cast<double>(mono[i - 1]) / (mono[i] - mono[i - 1]);
            const double at = static_cast<double>(i - 1) + fraction;
            if (crossings == 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    // N crossings enclose N - 1 periods: 11 crossings over 441 samples at 44100 Hz give 10 * 44100
    // / 441 = 1000 Hz.
    return static_cast<double>(crossings - 1) * rate / (last - first);
}

double Rms(std::span<const int16_t> mono) {
    if (mono.empty()) return 0;
    double sum = 0;
    for (int16_t v : mono) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(mono.size()));
}

size_t LongestQuietRun(std::span<const int16_t> interleaved, int threshold) {
    size_t longest = 0;
    size_t run = 0;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        const bool quiet =
            std::abs(interleaved[i]) < threshold && std::abs(interleaved[i + 1]) < threshold;
        run = quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

Extent LoudExtent(std::span<const int16_t> interleaved, int threshold) {
    Extent extent;
    bool found = false;
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        if (std::abs(interleaved[i]) >= threshold || std::abs(interleaved[i + 1]) >= threshold) {
            if (!found) extent.first = i / 2;
            found = true;
            // Moves on with each loud frame, so quiet gaps inside the sound stay in the extent;
            // with no loud frame both ends stay 0.
            extent.end = i / 2 + 1;
        }
    }
    return extent;
}

}  // namespace audio_test
