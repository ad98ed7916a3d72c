#include "machine/gf1_mixer.h"

#include <algorithm>
#include <array>

namespace machine::gf1 {

IrqBits MixChunk(std::span<Voice> voices, const uint8_t* memory, uint32_t frames, bool audible,
                 int16_t* out) {
    std::array<int32_t, MIX_CHUNK_FRAMES> left;
    std::array<int32_t, MIX_CHUNK_FRAMES> right;
    // Busy-wait loops catch up a frame or two at a time: clear only what this call mixes.
    std::fill_n(left.begin(), frames, 0);
    std::fill_n(right.begin(), frames, 0);
    IrqBits raised = 0;
    for (Voice& voice : voices) {
        if (!voice.Moving() && !voice.Ramping()) continue;
        raised |= audible ? RunVoice(voice, memory, frames, left.data(), right.data())
                          : RunVoice(voice, memory, frames, nullptr, nullptr);
    }
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<int16_t>(std::clamp(left[i], -32768, 32767));
        out[2 * i + 1] = static_cast<int16_t>(std::clamp(right[i], -32768, 32767));
    }
    return raised;
}

}  // namespace machine::gf1
