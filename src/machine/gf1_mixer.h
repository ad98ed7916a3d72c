// The mix: the voices' output, summed per side, clipped to signed 16 bits and interleaved.
#pragma once

#include <cstdint>

namespace machine::gf1 {

// Moves `frames` frames of sums out to `out`, two samples (left, right) per frame, each side's
// sum clipped to signed 16 bits; the sums are left at 0 for the frames mixed next.
void DrainMix(int32_t* left, int32_t* right, uint32_t frames, int16_t* out);

}  // namespace machine::gf1
