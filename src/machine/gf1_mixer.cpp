#include "machine/gf1_mixer.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    uint32_t i = 0;
#if defined(__SSE2__)
    // Packing with signed saturation is the clamp to 16 bits; unpacking interleaves the sides.
    for (; i + 8 <= frames; i += 8) {
        const auto* l = reinterpret_cast<const __m128i*>(left.data() + i);
        const auto* r = reinterpret_cast<const __m128i*>(right.data() + i);
        const __m128i l16 = _mm_packs_epi32(_mm_loadu_si128(l), _mm_loadu_si128(l + 1));
        const __m128i r16 = _mm_packs_epi32(_mm_loadu_si128(r), _mm_loadu_si128(r + 1));
        auto* o = reinterpret_cast<__m128i*>(out + 2 * i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(l16, r16));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(l16, r16));
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = static_cast<int16_t>(std::clamp(left[i], -32768, 32767));
        out[2 * i + 1] = static_cast<int16_t>(std::clamp(right[i], -32768, 32767));
    }
    return raised;
}

}  // namespace machine::gf1
