// The mix: the active voices' output summed to stereo and clipped to signed 16 bits.
#pragma once

#include <cstdint>
#include <span>

#include "machine/gf1_voice.h"

namespace machine::gf1 {

inline constexpr uint32_t MIX_CHUNK_FRAMES = 256;

// Plays `frames` (at most MIX_CHUNK_FRAMES) frames of `voices` and writes them to `out`, two
// samples (left, right) per frame. When not `audible` (line out or DAC off) the voices still play
// on and the frames are silent.
IrqBits MixChunk(std::span<Voice> voices, const uint8_t* memory, uint32_t frames, bool audible,
                 int16_t* out);

}  // namespace machine::gf1
