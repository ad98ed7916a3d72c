/*
 * Scales 16-bit samples by a fixed-point factor, holds results beyond the range at its limits, and
 * passes each block on to the next sink. Running totals of held and passed samples build up across
 * blocks, the figures a clipping note needs.
 */
#include "host/gain_stage.h"

#include <cmath>
#include <cstdio>

namespace host {

// Decibels become a 16.16 amplitude factor: 20 dB gives 655360, so a sample of 4000 scales to
// 40000 and is held at 32767.
GainStage::GainStage(machine::AudioSink& next, double gainDb)
    : next_(next), factor_(std::llround(std::pow(10.0, gainDb / 20.0) * 65536.0)) {}

void GainStage::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    scaled_.resize(interleaved.size());
    for (size_t i = 0; i < interleaved.size(); ++i) {
        // Rounded to the nearest, halves away from zero on both sides.
        const int64_t product = interleaved[i] * factor_;
        int64_t value = (product + (product >= 0 ? 0x8000 : 0x7FFF)) >> 16;
        if (value > INT16_MAX || value < INT16_MIN) {
            value = value > INT16_MAX ? INT16_MAX : INT16_MIN;
            ++clipped_;
        }
        scaled_[i] = static_cast<int16_t>(value);
    }
    samples_ += interleaved.size();
    next_.Write(scaled_, frameRate);
}

std::string ClipNote(double gainDb, uint64_t clipped, uint64_t samples) {
    // The zero test also guards the division below.
    if (clipped == 0 || samples == 0) return "";
    char text[160];
    std::snprintf(text, sizeof text,
                  "--gain %g clipped %.3g %% of the samples (held at full scale); try a lower gain",
                  gainDb, 100.0 * static_cast<double>(clipped) / static_cast<double>(samples));
    return text;
}

}  // namespace host
