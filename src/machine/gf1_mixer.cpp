#include "machine/gf1_mixer.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace machine::gf1 {

void DrainMix(int32_t* left, int32_t* right, uint32_t frames, int16_t* out) {
    uint32_t i = 0;
#if defined(__SSE2__)
    // Packing with signed saturation is the clip to 16 bits; unpacking interleaves the sides.
    for (; i + 8 <= frames; i += 8) {
        auto* l = reinterpret_cast<__m128i*>(left + i);
        auto* r = reinterpret_cast<__m128i*>(right + i);
        const __m128i l16 = _mm_packs_epi32(_mm_loadu_si128(l), _mm_loadu_si128(l + 1));
        const __m128i r16 = _mm_packs_epi32(_mm_loadu_si128(r), _mm_loadu_si128(r + 1));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(l, zero);
        _mm_storeu_si128(l + 1, zero);
        _mm_storeu_si128(r, zero);
        _mm_storeu_si128(r + 1, zero);
        auto* o = reinterpret_cast<__m128i*>(out + 2 * i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(l16, r16));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(l16, r16));
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = static_cast<int16_t>(std::clamp(left[i], -32768, 32767));
        out[2 * i + 1] = static_cast<int16_t>(std::clamp(right[i], -32768, 32767));
        left[i] = 0;
        right[i] = 0;
    }
}

}  // namespace machine::gf1
