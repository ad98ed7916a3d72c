// The mix: the voices' output, summed per side, clipped to signed 16 bits and interleaved.
#pragma once

#include <cstdint>

namespace machine::gf1 {

// Writes `frames` frames to `out`, two samples (left, right) per frame, each side's sum clipped
// to signed 16 bits.
void ClipAndInterleave(const int32_t* left, const int32_t* right, uint32_t frames, int16_t* out);

}  // namespace machine::gf1
