#include "machine/gf1_mixer.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "machine/gf1_volume.h"

namespace machine::gf1 {
namespace {

// Frames [from, frames) of a run, one at a time.
template <bool WIDE, bool BACKWARD>
uint32_t MixFrames(const LinearRun& run, uint32_t from, uint32_t p) {
    for (uint32_t i = from; i < run.frames; ++i) {
        const int32_t sample = FetchSample<WIDE>(run.memory, p);
        run.left[i] += (sample * run.gainLeft) >> GAIN_BITS;
        run.right[i] += (sample * run.gainRight) >> GAIN_BITS;
        p = BACKWARD ? p - run.step : p + run.step;
    }
    return p;
}

// Both interpolations are one weighted sum:
// s0 + ((s1 - s0) f >> 9) = (s0 (512 - f) + s1 f) >> 9 for 16 bits, and
// (s0 << 8) + ((s1 - s0) f >> 1) = (s0 (512 - f) + s1 f) >> 1 for 8 bits (s0 times 512 divides
// exactly, so rounding down is unchanged). The vector paths take the sums with pmaddwd and apply
// the gains with pmulhw: the high half of a 16 x 16-bit product is the product shifted right by
// 16, rounded down, as the scalar line has it. Every sum lies between its two samples, so packing
// the sums to 16 bits never saturates; and a sum kept in 32 bits has the sample in its low word,
// so pmaddwd with the gain in the low word (and 0 in the high one) gives the same product.
static_assert(GAIN_BITS == 16);
static_assert(VoiceGain(0xFFF, GAIN_ONE) <= INT16_MAX, "gains fit 16 bits");

#if defined(__SSE2__)

// A block's last frames, when the run ends within it, are mixed as the full block that ends on
// the run's last frame: a mask keeps out the frames already added. Loaded from TAIL_MASKS + n,
// lane i is set for the last n of 16 frames (i >= 16 - n); from TAIL_MASKS + 8 + n, for the last
// n of 8.
alignas(32) constexpr std::array<int32_t, 32> TAIL_MASKS = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// SSE2: each frame's sample pair goes into a vector register with one load, the sums are taken
// four frames at a time and the gains applied eight at a time.
template <bool WIDE, bool BACKWARD>
uint32_t MixLinearSse2(const LinearRun& run) {
    const uint8_t* __restrict memory = run.memory;
    const uint32_t delta = BACKWARD ? 0u - run.step : run.step;
    const uint32_t frames = run.frames;
    // The pair (s0, s1) a position reads, in memory order: two bytes for 8-bit voices, two
    // 16-bit words for 16-bit ones.
    const auto pair = [&](uint32_t at) -> int32_t {
        const uint32_t address = at >> FRACTION_BITS;
        if constexpr (WIDE) {
            int32_t words;
            std::memcpy(&words, memory + (int64_t{address} * 2 + run.offset), sizeof words);
            return words;
        } else {
            uint16_t bytes;
            std::memcpy(&bytes, memory + address, sizeof bytes);
            return bytes;
        }
    };
    // Lane k: the low 16 bits of k steps; of frame k's position once the first is added (the
    // fraction is all that is used).
    const __m128i offsets =
        _mm_set_epi16(static_cast<int16_t>(7 * delta), static_cast<int16_t>(6 * delta),
                      static_cast<int16_t>(5 * delta), static_cast<int16_t>(4 * delta),
                      static_cast<int16_t>(3 * delta), static_cast<int16_t>(2 * delta),
                      static_cast<int16_t>(delta), 0);
    const __m128i fractionMask = _mm_set1_epi16(static_cast<int16_t>(FRACTION_MASK));
    const __m128i one = _mm_set1_epi16(1 << FRACTION_BITS);
    const __m128i gainsLeft = _mm_set1_epi16(static_cast<int16_t>(run.gainLeft));
    const __m128i gainsRight = _mm_set1_epi16(static_cast<int16_t>(run.gainRight));
    // The samples of the eight frames from position p (`positions`: their lanes).
    const auto block = [&](uint32_t p, __m128i positions) {
        // The weights (512 - f, f) of eight frames, as the word pairs that pmaddwd multiplies.
        const __m128i f = _mm_and_si128(positions, fractionMask);
        const __m128i rest = _mm_sub_epi16(one, f);
        const __m128i weightsLow = _mm_unpacklo_epi16(rest, f);
        const __m128i weightsHigh = _mm_unpackhi_epi16(rest, f);
        __m128i first;
        __m128i second;
        if constexpr (WIDE) {
            // Four frames' word pairs to a register.
            const auto four = [&](uint32_t from) {
                const __m128i a = _mm_cvtsi32_si128(pair(from));
                const __m128i b = _mm_cvtsi32_si128(pair(from + delta));
                const __m128i c = _mm_cvtsi32_si128(pair(from + 2 * delta));
                const __m128i d = _mm_cvtsi32_si128(pair(from + 3 * delta));
                return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
            };
            first = _mm_srai_epi32(_mm_madd_epi16(four(p), weightsLow), FRACTION_BITS);
            second =
                _mm_srai_epi32(_mm_madd_epi16(four(p + 4 * delta), weightsHigh), FRACTION_BITS);
        } else {
            __m128i bytes = _mm_cvtsi32_si128(pair(p));
            bytes = _mm_insert_epi16(bytes, pair(p + delta), 1);
            bytes = _mm_insert_epi16(bytes, pair(p + 2 * delta), 2);
            bytes = _mm_insert_epi16(bytes, pair(p + 3 * delta), 3);
            bytes = _mm_insert_epi16(bytes, pair(p + 4 * delta), 4);
            bytes = _mm_insert_epi16(bytes, pair(p + 5 * delta), 5);
            bytes = _mm_insert_epi16(bytes, pair(p + 6 * delta), 6);
            bytes = _mm_insert_epi16(bytes, pair(p + 7 * delta), 7);
            // Each byte sign-extended into a word: doubled into both halves, shifted down.
            const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
            const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
            first = _mm_srai_epi32(_mm_madd_epi16(low, weightsLow), 1);
            second = _mm_srai_epi32(_mm_madd_epi16(high, weightsHigh), 1);
        }
        return _mm_packs_epi32(first, second);
    };
    // Eight frames' samples at one side's gain, sign-extended to 32 bits (each word into the top
    // of a doubleword, shifted back down), and their sum with the frames' sums.
    const auto scale = [](__m128i samples, __m128i gains, __m128i& lo, __m128i& hi) {
        const __m128i high = _mm_mulhi_epi16(samples, gains);
        lo = _mm_srai_epi32(_mm_unpacklo_epi16(high, high), 16);
        hi = _mm_srai_epi32(_mm_unpackhi_epi16(high, high), 16);
    };
    const auto add = [](int32_t* out, __m128i lo, __m128i hi) {
        auto* at = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), lo));
        _mm_storeu_si128(at + 1, _mm_add_epi32(_mm_loadu_si128(at + 1), hi));
    };
    const auto mix = [&](int32_t* out, __m128i samples, __m128i gains) {
        __m128i lo;
        __m128i hi;
        scale(samples, gains, lo, hi);
        add(out, lo, hi);
    };
    uint32_t p = run.position;
    __m128i positions = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(p)), offsets);
    const __m128i advance = _mm_set1_epi16(static_cast<int16_t>(8 * delta));
    size_t i = 0;
    for (; i + 8 <= frames; i += 8, p += 8 * delta) {
        const __m128i samples = block(p, positions);
        positions = _mm_add_epi16(positions, advance);
        // A voice panned hard to one side adds nothing to the other.
        if (run.gainLeft != 0) mix(run.left + i, samples, gainsLeft);
        if (run.gainRight != 0) mix(run.right + i, samples, gainsRight);
    }
    if (i < frames) {
        const uint32_t from = frames - 8;  // runs are longer than a block
        const uint32_t q = run.position + from * delta;
        const __m128i samples =
            block(q, _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(q)), offsets));
        const auto* mask = reinterpret_cast<const __m128i*>(TAIL_MASKS.data() + 8 + (frames - i));
        const auto mixMasked = [&](int32_t* out, __m128i gains) {
            __m128i lo;
            __m128i hi;
            scale(samples, gains, lo, hi);
            add(out, _mm_and_si128(lo, _mm_loadu_si128(mask)),
                _mm_and_si128(hi, _mm_loadu_si128(mask + 1)));
        };
        if (run.gainLeft != 0) mixMasked(run.left + from, gainsLeft);
        if (run.gainRight != 0) mixMasked(run.right + from, gainsRight);
    }
    return run.position + frames * delta;
}

#define AVX2_FUNCTION __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// AVX2: while a voice moves at most a few samples a frame, the frames of a block read from
// windows of 16 consecutive bytes, each loaded at once; a byte shuffle picks every frame's pair
// out of its window. Eight-bit voices take 16 frames a block: one window for all of them, one
// for each 8 (one per 128-bit lane) or one for each 4, as the step allows. Sixteen-bit voices
// take 8 frames a block, a window of 8 samples for each 4.
constexpr uint32_t WINDOW_BYTES = 16;
constexpr uint32_t ONE_WINDOW_MAX_STEP = 477;     // 8-bit, 16 frames a window
constexpr uint32_t TWO_WINDOWS_MAX_STEP = 1024;   // 8-bit, 8 frames a window
constexpr uint32_t FOUR_WINDOWS_MAX_STEP = 2389;  // 8-bit, 4 frames a window
constexpr uint32_t WORD_WINDOWS_MAX_STEP = 1024;  // 16-bit, 4 frames a window
// A frame lies no further into its window than its fraction plus the steps before it in the
// window; the pair it reads must end inside the window.
constexpr bool PairsFit(uint32_t frames, uint32_t maxStep, uint32_t windowSamples) {
    return (((frames - 1) * maxStep + FRACTION_MASK) >> FRACTION_BITS) + 2 <= windowSamples;
}
static_assert(PairsFit(16, ONE_WINDOW_MAX_STEP, WINDOW_BYTES));
static_assert(!PairsFit(16, ONE_WINDOW_MAX_STEP + 1, WINDOW_BYTES));
static_assert(PairsFit(8, TWO_WINDOWS_MAX_STEP, WINDOW_BYTES));
static_assert(PairsFit(4, FOUR_WINDOWS_MAX_STEP, WINDOW_BYTES));
static_assert(!PairsFit(4, FOUR_WINDOWS_MAX_STEP + 1, WINDOW_BYTES));
static_assert(PairsFit(4, WORD_WINDOWS_MAX_STEP, WINDOW_BYTES / 2));

// Step multiples for the lanes of a block. OFFSETS: the lane's frame's position from the block's
// first frame (a lane holds the low 16 bits of a position: the fraction is all that is used).
// WINDOW: its distance from the lowest position among its window's frames. Lanes follow the
// frames, but for 16 lanes of 4-frame windows: they hold frames 0-3 and 8-11 in the low 128-bit
// half, 4-7 and 12-15 in the high one, so that unpacking gives frames 0-7 and 8-15.
template <bool BACKWARD, uint32_t LANES, uint32_t WINDOW_FRAMES>
struct LaneSteps {
    static constexpr uint32_t Frame(uint32_t lane) {
        if (LANES != 16 || WINDOW_FRAMES != 4) return lane;
        return (lane & 3) | ((lane & 4) << 1) | ((lane & 8) >> 1);
    }
    static constexpr std::array<int16_t, LANES> Offsets() {
        std::array<int16_t, LANES> lanes{};
        for (uint32_t i = 0; i < LANES; ++i) {
            lanes[i] = static_cast<int16_t>(BACKWARD ? -Frame(i) : Frame(i));
        }
        return lanes;
    }
    static constexpr std::array<int16_t, LANES> Window() {
        std::array<int16_t, LANES> lanes{};
        for (uint32_t i = 0; i < LANES; ++i) {
            const uint32_t k = i % WINDOW_FRAMES;
            lanes[i] = static_cast<int16_t>(BACKWARD ? WINDOW_FRAMES - 1 - k : k);
        }
        return lanes;
    }
    alignas(32) static constexpr std::array<int16_t, LANES> OFFSETS = Offsets();
    alignas(32) static constexpr std::array<int16_t, LANES> WINDOW = Window();
};

// Lanes times the step, in 16 bits.
AVX2_INLINE __m256i TimesStep(const std::array<int16_t, 16>& lanes, uint32_t step) {
    return _mm256_mullo_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.data())),
                              _mm256_set1_epi16(static_cast<int16_t>(step)));
}
AVX2_INLINE __m128i TimesStep(const std::array<int16_t, 8>& lanes, uint32_t step) {
    return _mm_mullo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes.data())),
                           _mm_set1_epi16(static_cast<int16_t>(step)));
}

// Adds eight frames' 32-bit values, masked or not, to `out`.
template <bool MASKED>
AVX2_INLINE void AddEight(int32_t* out, __m256i values, const int32_t* mask) {
    if constexpr (MASKED) {
        values =
            _mm256_and_si256(values, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask)));
    }
    auto* at = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), values));
}

// Shuffle indexes for pairs from lanes of `relative` (a frame's distance, in 20.9, from the
// start of its window): byte k = relative >> 9 to a word's high half, which scales the sample to
// 16 bits, and byte k + 1 to the next word's. The high byte of relative >> 1 is k; the low one,
// with bit 7 set, gives 0. (A shuffle index is read from bits 0-3 and 7 only.) Unpacking puts
// each frame's two words side by side.
AVX2_INLINE void PairIndexes(__m256i relative, __m256i& low, __m256i& high) {
    const __m256i first = _mm256_or_si256(_mm256_srli_epi16(relative, 1), _mm256_set1_epi16(0x80));
    const __m256i second = _mm256_add_epi16(first, _mm256_set1_epi16(0x0100));
    low = _mm256_unpacklo_epi16(first, second);
    high = _mm256_unpackhi_epi16(first, second);
}

// Loads the two windows starting at the addresses of 20.9 positions a and b into the two halves.
AVX2_INLINE __m256i TwoWindows(const uint8_t* memory, uint32_t a, uint32_t b) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + (a >> 9)))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + (b >> 9))), 1);
}

// Sixteen 8-bit frames from `p` with a window for each 4 (the lanes as LaneSteps arranges them).
template <bool BACKWARD>
AVX2_INLINE __m256i FourWindowBlock(const uint8_t* memory, uint32_t p, uint32_t step,
                                    __m256i fraction, __m256i rest, __m256i windowLanes) {
    // Window k serves frames 4k..4k+3 from the lowest position among them.
    const auto lowest = [&](uint32_t k) {
        return BACKWARD ? p - (4 * k + 3) * step : p + 4 * k * step;
    };
    const __m256i windowsLow = TwoWindows(memory, lowest(0), lowest(1));   // frames 0-7
    const __m256i windowsHigh = TwoWindows(memory, lowest(2), lowest(3));  // frames 8-15
    const __m256i lowestFraction =
        BACKWARD ? _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(fraction, 0xFF), 0xFF)
                 : _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(fraction, 0), 0);
    __m256i indexesLow;
    __m256i indexesHigh;
    PairIndexes(_mm256_add_epi16(windowLanes, lowestFraction), indexesLow, indexesHigh);
    const __m256i sumsLow =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(windowsLow, indexesLow),
                                            _mm256_unpacklo_epi16(rest, fraction)),
                          FRACTION_BITS);
    const __m256i sumsHigh =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(windowsHigh, indexesHigh),
                                            _mm256_unpackhi_epi16(rest, fraction)),
                          FRACTION_BITS);
    // Packing gives frames 0-3, 8-11 | 4-7, 12-15: the middle quarters change places.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(sumsLow, sumsHigh), 0xD8);
}

// Sixteen 8-bit frames from `p`: the interpolated samples. WINDOWS: 1, 2 or 4 a block.
template <bool BACKWARD, uint32_t WINDOWS>
AVX2_INLINE __m256i ByteBlock(const uint8_t* memory, uint32_t p, uint32_t step, __m256i positions,
                              __m256i windowLanes) {
    const __m256i fraction =
        _mm256_and_si256(positions, _mm256_set1_epi16(static_cast<int16_t>(FRACTION_MASK)));
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(1 << FRACTION_BITS), fraction);
    if constexpr (WINDOWS == 4) {
        return FourWindowBlock<BACKWARD>(memory, p, step, fraction, rest, windowLanes);
    } else {
        // A window starts at the lowest position its frames reach.
        __m256i window;
        __m256i lowestFraction;
        if constexpr (WINDOWS == 1) {
            const uint32_t lowest = BACKWARD ? p - 15 * step : p;
            window = _mm256_broadcastsi128_si256(_mm_loadu_si128(
                reinterpret_cast<const __m128i*>(memory + (lowest >> FRACTION_BITS))));
            lowestFraction = BACKWARD
                                 ? _mm256_set1_epi16(static_cast<int16_t>(lowest & FRACTION_MASK))
                                 : _mm256_broadcastw_epi16(_mm256_castsi256_si128(fraction));
        } else {
            window = TwoWindows(memory, BACKWARD ? p - 7 * step : p,
                                BACKWARD ? p - 15 * step : p + 8 * step);
            lowestFraction =
                BACKWARD ? _mm256_shuffle_epi32(_mm256_shufflehi_epi16(fraction, 0xFF), 0xFF)
                         : _mm256_shuffle_epi32(_mm256_shufflelo_epi16(fraction, 0), 0);
        }
        __m256i indexesLow;
        __m256i indexesHigh;
        PairIndexes(_mm256_add_epi16(windowLanes, lowestFraction), indexesLow, indexesHigh);
        // With both samples times 256, (s0 (512 - f) + s1 f) >> 1 becomes >> 9.
        const __m256i sumsLow =
            _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(window, indexesLow),
                                                _mm256_unpacklo_epi16(rest, fraction)),
                              FRACTION_BITS);
        const __m256i sumsHigh =
            _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(window, indexesHigh),
                                                _mm256_unpackhi_epi16(rest, fraction)),
                              FRACTION_BITS);
        // Frames 0-3 | 8-11 and 4-7 | 12-15 pack back into order within the lanes.
        return _mm256_packs_epi32(sumsLow, sumsHigh);
    }
}

template <bool MASKED>
AVX2_INLINE void AddSixteen(int32_t* out, __m256i samples, __m256i gains, const int32_t* mask) {
    const __m256i scaled = _mm256_mulhi_epi16(samples, gains);
    AddEight<MASKED>(out, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(scaled)), mask);
    // Unmasked calls pass no mask at all: nothing to step past.
    const int32_t* const secondMask = MASKED ? mask + 8 : nullptr;
    AddEight<MASKED>(out + 8, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(scaled, 1)),
                     secondMask);
}

template <bool BACKWARD, uint32_t WINDOWS, bool LEFT, bool RIGHT>
AVX2_FUNCTION uint32_t MixBytesAvx2(const LinearRun& run) {
    constexpr uint32_t BLOCK = 16;
    const uint8_t* const memory = run.memory;
    const uint32_t step = run.step;
    const uint32_t frames = run.frames;  // at least BLOCK
    const uint32_t position = run.position;
    int32_t* const left = run.left;
    int32_t* const right = run.right;
    using Lanes = LaneSteps<BACKWARD, BLOCK, BLOCK / WINDOWS>;
    const __m256i offsets = TimesStep(Lanes::OFFSETS, step);
    const __m256i windowLanes = TimesStep(Lanes::WINDOW, step);
    const uint32_t advance = BACKWARD ? 0u - BLOCK * step : BLOCK * step;
    const __m256i gainsLeft = _mm256_set1_epi16(static_cast<int16_t>(run.gainLeft));
    const __m256i gainsRight = _mm256_set1_epi16(static_cast<int16_t>(run.gainRight));
    size_t i = 0;
    uint32_t p = position;
    __m256i positions = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(p)), offsets);
    for (; i + BLOCK <= frames; i += BLOCK, p += advance) {
        const __m256i samples =
            ByteBlock<BACKWARD, WINDOWS>(memory, p, step, positions, windowLanes);
        positions = _mm256_add_epi16(positions, _mm256_set1_epi16(static_cast<int16_t>(advance)));
        if constexpr (LEFT) AddSixteen<false>(left + i, samples, gainsLeft, nullptr);
        if constexpr (RIGHT) AddSixteen<false>(right + i, samples, gainsRight, nullptr);
    }
    if (i < frames) {
        const uint32_t from = frames - BLOCK;
        const uint32_t q = BACKWARD ? position - from * step : position + from * step;
        const __m256i samples = ByteBlock<BACKWARD, WINDOWS>(
            memory, q, step, _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(q)), offsets),
            windowLanes);
        const int32_t* mask = TAIL_MASKS.data() + (frames - i);
        if constexpr (LEFT) AddSixteen<true>(left + from, samples, gainsLeft, mask);
        if constexpr (RIGHT) AddSixteen<true>(right + from, samples, gainsRight, mask);
    }
    return BACKWARD ? position - frames * step : position + frames * step;
}

// While a voice moves less than half a sample a frame, one 16-byte window serves 32 frames, and
// below a quarter 64: the blocks of 16 frames that share it share its load and its position
// arithmetic too. Their lanes are arranged so that unpacking gives frames 0-7 and 8-15 in order
// (as LaneSteps does for 4-frame windows): the sums come out in 32 bits where they are added, and
// the gains apply to them there with pmaddwd, no packing to 16 bits and back between.
constexpr uint32_t TWO_BLOCKS_MAX_STEP = 231;   // 32 frames a window
constexpr uint32_t FOUR_BLOCKS_MAX_STEP = 113;  // 64 frames a window
static_assert(PairsFit(32, TWO_BLOCKS_MAX_STEP, WINDOW_BYTES));
static_assert(!PairsFit(32, TWO_BLOCKS_MAX_STEP + 1, WINDOW_BYTES));
static_assert(PairsFit(64, FOUR_BLOCKS_MAX_STEP, WINDOW_BYTES));
static_assert(!PairsFit(64, FOUR_BLOCKS_MAX_STEP + 1, WINDOW_BYTES));

// Lane l of block j in a window of BLOCKS blocks: its frame's distance, in steps, from the
// window's lowest position (frame 0 forward, the last frame backward).
template <bool BACKWARD, uint32_t BLOCKS>
struct SharedWindowLanes {
    static constexpr uint32_t FRAMES = 16 * BLOCKS;
    static constexpr std::array<std::array<int16_t, 16>, BLOCKS> Distances() {
        std::array<std::array<int16_t, 16>, BLOCKS> blocks{};
        for (uint32_t j = 0; j < BLOCKS; ++j) {
            for (uint32_t l = 0; l < 16; ++l) {
                const uint32_t frame = 16 * j + LaneSteps<false, 16, 4>::Frame(l);
                blocks[j][l] = static_cast<int16_t>(BACKWARD ? FRAMES - 1 - frame : frame);
            }
        }
        return blocks;
    }
    alignas(32) static constexpr std::array<std::array<int16_t, 16>, BLOCKS> DISTANCES =
        Distances();
};

// One side's sums for 8 frames (32-bit samples), scaled by the gain (in each lane's low word).
template <bool MASKED>
AVX2_INLINE void AddScaledEight(int32_t* out, __m256i samples, __m256i gain, const int32_t* mask) {
    AddEight<MASKED>(out, _mm256_srai_epi32(_mm256_madd_epi16(samples, gain), GAIN_BITS), mask);
}

// The 16 frames from `out` whose window is `window` and whose distances from its lowest position
// (in 20.9, its fraction added) are `relative`, mixed in at both gains where they sound.
template <bool LEFT, bool RIGHT, bool MASKED>
AVX2_INLINE void MixSharedBlock(__m256i window, __m256i relative, __m256i gainLeft,
                                __m256i gainRight, int32_t* left, int32_t* right,
                                const int32_t* mask) {
    const __m256i fraction =
        _mm256_and_si256(relative, _mm256_set1_epi16(static_cast<int16_t>(FRACTION_MASK)));
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(1 << FRACTION_BITS), fraction);
    __m256i indexesLow;
    __m256i indexesHigh;
    PairIndexes(relative, indexesLow, indexesHigh);
    const __m256i low =  // frames 0-7
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(window, indexesLow),
                                            _mm256_unpacklo_epi16(rest, fraction)),
                          FRACTION_BITS);
    const __m256i high =  // frames 8-15
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(window, indexesHigh),
                                            _mm256_unpackhi_epi16(rest, fraction)),
                          FRACTION_BITS);
    const int32_t* const secondMask = MASKED ? mask + 8 : nullptr;
    if constexpr (LEFT) {
        AddScaledEight<MASKED>(left, low, gainLeft, mask);
        AddScaledEight<MASKED>(left + 8, high, gainLeft, secondMask);
    }
    if constexpr (RIGHT) {
        AddScaledEight<MASKED>(right, low, gainRight, mask);
        AddScaledEight<MASKED>(right + 8, high, gainRight, secondMask);
    }
}

// An 8-bit run at most ONE_WINDOW_MAX_STEP a frame, BLOCKS blocks a window while whole windows
// remain, then a block a window, the last block masked when the run ends within it.
template <bool BACKWARD, uint32_t BLOCKS, bool LEFT, bool RIGHT>
AVX2_FUNCTION uint32_t MixSharedWindowsAvx2(const LinearRun& run) {
    constexpr size_t FRAMES = 16 * BLOCKS;
    const uint8_t* const memory = run.memory;
    const uint32_t step = run.step;
    const size_t frames = run.frames;  // at least 16
    const uint32_t position = run.position;
    int32_t* const left = run.left;
    int32_t* const right = run.right;
    const __m256i gainLeft = _mm256_set1_epi32(run.gainLeft);
    const __m256i gainRight = _mm256_set1_epi32(run.gainRight);
    const __m256i fractionMask = _mm256_set1_epi16(static_cast<int16_t>(FRACTION_MASK));
    using Shared = SharedWindowLanes<BACKWARD, BLOCKS>;
    __m256i distances[BLOCKS];
    for (uint32_t j = 0; j < BLOCKS; ++j) distances[j] = TimesStep(Shared::DISTANCES[j], step);
    // The lowest position of the window of `count` frames from frame `i`.
    const auto lowest = [&](size_t i, uint32_t count) {
        const auto from = static_cast<uint32_t>(i);
        return BACKWARD ? position - (from + count - 1) * step : position + from * step;
    };
    uint32_t low = lowest(0, FRAMES);
    const uint32_t advance = BACKWARD ? 0u - FRAMES * step : FRAMES * step;
    // Every lane the lowest position, in 16 bits (its fraction is all that is used).
    __m256i lows = _mm256_set1_epi16(static_cast<int16_t>(low));
    const __m256i lowsAdvance = _mm256_set1_epi16(static_cast<int16_t>(advance));
    size_t i = 0;
    for (; i + FRAMES <= frames; i += FRAMES, low += advance) {
        const __m256i window = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + (low >> FRACTION_BITS))));
        const __m256i lowFraction = _mm256_and_si256(lows, fractionMask);
        lows = _mm256_add_epi16(lows, lowsAdvance);
        for (uint32_t j = 0; j < BLOCKS; ++j) {
            MixSharedBlock<LEFT, RIGHT, false>(window, _mm256_add_epi16(distances[j], lowFraction),
                                               gainLeft, gainRight, left + i + 16 * j,
                                               right + i + 16 * j, nullptr);
        }
    }
    // What is left, a block a window.
    using Single = SharedWindowLanes<BACKWARD, 1>;
    const __m256i single = BLOCKS == 1 ? distances[0] : TimesStep(Single::DISTANCES[0], step);
    const auto block = [&](size_t at, const int32_t* mask) __attribute__((target("avx2"))) {
        const uint32_t from = lowest(at, 16);
        const __m256i window = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + (from >> FRACTION_BITS))));
        const __m256i relative = _mm256_add_epi16(
            single, _mm256_and_si256(_mm256_set1_epi16(static_cast<int16_t>(from)), fractionMask));
        if (mask == nullptr) {
            MixSharedBlock<LEFT, RIGHT, false>(window, relative, gainLeft, gainRight, left + at,
                                               right + at, nullptr);
        } else {
            MixSharedBlock<LEFT, RIGHT, true>(window, relative, gainLeft, gainRight, left + at,
                                              right + at, mask);
        }
    };
    if constexpr (BLOCKS > 1) {
        for (; i + 16 <= frames; i += 16) block(i, nullptr);
    }
    if (i < frames) block(frames - 16, TAIL_MASKS.data() + (frames - i));
    return BACKWARD ? position - run.frames * step : position + run.frames * step;
}

// Eight 16-bit frames from `p`: the interpolated samples in 32 bits, in frame order.
template <bool BACKWARD>
AVX2_INLINE __m256i WordSums(const uint8_t* memory, int64_t offset, uint32_t p, uint32_t step,
                             __m128i positions, __m128i windowLanes) {
    // Each half's window starts at the lowest address its frames reach.
    const uint32_t low0 = (BACKWARD ? p - 3 * step : p) >> FRACTION_BITS;
    const uint32_t low1 = (BACKWARD ? p - 7 * step : p + 4 * step) >> FRACTION_BITS;
    const auto* window0 = memory + (int64_t{low0} * 2 + offset);
    const auto* window1 = memory + (int64_t{low1} * 2 + offset);
    const __m256i window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window0))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(window1)), 1);
    const __m128i fraction =
        _mm_and_si128(positions, _mm_set1_epi16(static_cast<int16_t>(FRACTION_MASK)));
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(1 << FRACTION_BITS), fraction);
    const __m256i weights =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(rest, fraction)),
                                _mm_unpackhi_epi16(rest, fraction), 1);
    const __m128i lowestFraction =
        BACKWARD ? _mm_shufflehi_epi16(_mm_shufflelo_epi16(fraction, 0xFF), 0xFF)
                 : _mm_shufflehi_epi16(_mm_shufflelo_epi16(fraction, 0), 0);
    // Frame i reads samples k and k + 1 of its window, k = relative >> 9 (at most 6): the four
    // bytes from byte 2k, which is relative >> 8 with bit 0 cleared.
    const __m128i relative = _mm_add_epi16(windowLanes, lowestFraction);
    const __m128i twice = _mm_and_si128(_mm_srli_epi16(relative, 8), _mm_set1_epi16(0xFE));
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_cvtepu16_epi32(twice),
                            _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0,
                                             0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    const __m256i indexes = _mm256_add_epi32(spread, _mm256_set1_epi32(0x03020100));
    return _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(window, indexes), weights),
                             FRACTION_BITS);
}

// The same packed to 16 bits.
template <bool BACKWARD>
AVX2_INLINE __m128i WordBlock(const uint8_t* memory, int64_t offset, uint32_t p, uint32_t step,
                              __m128i positions, __m128i windowLanes) {
    const __m256i sums = WordSums<BACKWARD>(memory, offset, p, step, positions, windowLanes);
    return _mm_packs_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
}

template <bool BACKWARD, bool LEFT, bool RIGHT>
AVX2_FUNCTION uint32_t MixWordsAvx2(const LinearRun& run) {
    constexpr uint32_t BLOCK = 8;
    const uint8_t* const memory = run.memory;
    const int64_t offset = run.offset;
    const uint32_t step = run.step;
    const uint32_t frames = run.frames;  // at least BLOCK
    const uint32_t position = run.position;
    int32_t* const left = run.left;
    int32_t* const right = run.right;
    using Lanes = LaneSteps<BACKWARD, BLOCK, 4>;
    const __m128i offsets = TimesStep(Lanes::OFFSETS, step);
    const __m128i windowLanes = TimesStep(Lanes::WINDOW, step);
    const uint32_t advance = BACKWARD ? 0u - BLOCK * step : BLOCK * step;
    // Applied to the 32-bit sums, as the shared 8-bit windows do.
    const __m256i gainLeft = _mm256_set1_epi32(run.gainLeft);
    const __m256i gainRight = _mm256_set1_epi32(run.gainRight);
    size_t i = 0;
    uint32_t p = position;
    __m128i positions = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(p)), offsets);
    for (; i + BLOCK <= frames; i += BLOCK, p += advance) {
        const __m256i sums = WordSums<BACKWARD>(memory, offset, p, step, positions, windowLanes);
        positions = _mm_add_epi16(positions, _mm_set1_epi16(static_cast<int16_t>(advance)));
        if constexpr (LEFT) AddScaledEight<false>(left + i, sums, gainLeft, nullptr);
        if constexpr (RIGHT) AddScaledEight<false>(right + i, sums, gainRight, nullptr);
    }
    if (i < frames) {
        const uint32_t from = frames - BLOCK;
        const uint32_t q = BACKWARD ? position - from * step : position + from * step;
        const __m256i sums = WordSums<BACKWARD>(
            memory, offset, q, step,
            _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(q)), offsets), windowLanes);
        const int32_t* mask = TAIL_MASKS.data() + 8 + (frames - i);
        if constexpr (LEFT) AddScaledEight<true>(left + from, sums, gainLeft, mask);
        if constexpr (RIGHT) AddScaledEight<true>(right + from, sums, gainRight, mask);
    }
    return BACKWARD ? position - frames * step : position + frames * step;
}

// The samples alone, for runs whose gains change frame by frame. A run's last block, when it
// ends within one, is the full block ending on its last frame: storing the same samples twice
// does no harm.
template <bool BACKWARD, uint32_t WINDOWS>
AVX2_FUNCTION void SampleBytesAvx2(const LinearRun& run, int16_t* samples) {
    constexpr uint32_t BLOCK = 16;
    const uint32_t step = run.step;
    const uint32_t frames = run.frames;  // at least BLOCK
    using Lanes = LaneSteps<BACKWARD, BLOCK, BLOCK / WINDOWS>;
    const __m256i offsets = TimesStep(Lanes::OFFSETS, step);
    const __m256i windowLanes = TimesStep(Lanes::WINDOW, step);
    const auto block = [&](uint32_t at) __attribute__((target("avx2"))) {
        const uint32_t p = BACKWARD ? run.position - at * step : run.position + at * step;
        const __m256i positions =
            _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(p)), offsets);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(samples + at),
            ByteBlock<BACKWARD, WINDOWS>(run.memory, p, step, positions, windowLanes));
    };
    uint32_t i = 0;
    for (; i + BLOCK <= frames; i += BLOCK) block(i);
    if (i < frames) block(frames - BLOCK);
}

template <bool BACKWARD>
AVX2_FUNCTION void SampleWordsAvx2(const LinearRun& run, int16_t* samples) {
    constexpr uint32_t BLOCK = 8;
    const uint32_t step = run.step;
    const uint32_t frames = run.frames;  // at least BLOCK
    using Lanes = LaneSteps<BACKWARD, BLOCK, 4>;
    const __m128i offsets = TimesStep(Lanes::OFFSETS, step);
    const __m128i windowLanes = TimesStep(Lanes::WINDOW, step);
    const auto block = [&](uint32_t at) __attribute__((target("avx2"))) {
        const uint32_t p = BACKWARD ? run.position - at * step : run.position + at * step;
        const __m128i positions = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(p)), offsets);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(samples + at),
            WordBlock<BACKWARD>(run.memory, run.offset, p, step, positions, windowLanes));
    };
    uint32_t i = 0;
    for (; i + BLOCK <= frames; i += BLOCK) block(i);
    if (i < frames) block(frames - BLOCK);
}

// Eight frames' gains at a time. The amplitude a = (256 + m) << e is below 2^24 and the pan
// gain p at most 2^16, so a x p needs 41 bits; with a = 512 a1 + a0,
// (a p) >> 25 = (a1 p + ((a0 p) >> 9)) >> 16, whose terms fit 32 bits.
static_assert(AMPLITUDE_BITS + MIX_HEADROOM_SHIFT == 25 && GAIN_BITS == 16);
AVX2_FUNCTION uint32_t RampGainsAvx2(int32_t volume, int32_t change, uint32_t panLeft,
                                     uint32_t panRight, uint32_t frames, int16_t* gainsLeft,
                                     int16_t* gainsRight) {
    __m256i volumes = _mm256_add_epi32(
        _mm256_set1_epi32(volume),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(change)));
    const __m256i advance = _mm256_set1_epi32(8 * change);
    const __m256i left = _mm256_set1_epi32(static_cast<int32_t>(panLeft));
    const __m256i right = _mm256_set1_epi32(static_cast<int32_t>(panRight));
    uint32_t i = 0;
    for (; i + 8 <= frames; i += 8, volumes = _mm256_add_epi32(volumes, advance)) {
        const __m256i exponent =
            _mm256_and_si256(_mm256_srli_epi32(volumes, 8), _mm256_set1_epi32(15));
        const __m256i mantissa = _mm256_and_si256(volumes, _mm256_set1_epi32(0xFF));
        const __m256i amplitude =
            _mm256_sllv_epi32(_mm256_add_epi32(mantissa, _mm256_set1_epi32(256)), exponent);
        const __m256i a1 = _mm256_srli_epi32(amplitude, 9);
        const __m256i a0 = _mm256_and_si256(amplitude, _mm256_set1_epi32(0x1FF));
        const auto gain = [&](__m256i pan) __attribute__((target("avx2"), always_inline)) {
            return _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(a1, pan),
                                 _mm256_srli_epi32(_mm256_mullo_epi32(a0, pan), 9)),
                16);
        };
        // The gains fit 15 bits: packing keeps them. It gives left 0-3, right 0-3 | left 4-7,
        // right 4-7; the middle quarters change places.
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(gain(left), gain(right)), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gainsLeft + i), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gainsRight + i),
                         _mm256_extracti128_si256(packed, 1));
    }
    return i;
}

// Sixteen frames at a time; returns the frames added.
AVX2_FUNCTION uint32_t AddRampedAvx2(const int16_t* samples, const int16_t* gainsLeft,
                                     const int16_t* gainsRight, uint32_t frames, int32_t* left,
                                     int32_t* right) {
    const auto add = [](const int16_t* gains, __m256i s, int32_t* out)
        __attribute__((target("avx2"), always_inline)) {
        const __m256i scaled =
            _mm256_mulhi_epi16(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gains)));
        AddEight<false>(out, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(scaled)), nullptr);
        AddEight<false>(out + 8, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(scaled, 1)),
                        nullptr);
    };
    size_t i = 0;
    for (; i + 16 <= frames; i += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
        add(gainsLeft + i, s, left + i);
        add(gainsRight + i, s, right + i);
    }
    return static_cast<uint32_t>(i);
}

using SampleKernel = void (*)(const LinearRun&, int16_t*);
// By backward, then windows a block (1, 2, 4).
constexpr std::array<std::array<SampleKernel, 3>, 2> SAMPLE_BYTE_KERNELS = {{
    {SampleBytesAvx2<false, 1>, SampleBytesAvx2<false, 2>, SampleBytesAvx2<false, 4>},
    {SampleBytesAvx2<true, 1>, SampleBytesAvx2<true, 2>, SampleBytesAvx2<true, 4>},
}};

using Kernel = uint32_t (*)(const LinearRun&);

// By backward, the window layout (bytes only: 4, 2 or 1 blocks a window, 2 or 4 windows a
// block), and the sides that sound: left only, right only, both.
template <bool BACKWARD, uint32_t BLOCKS>
constexpr std::array<Kernel, 3> SHARED_SIDES = {MixSharedWindowsAvx2<BACKWARD, BLOCKS, true, false>,
                                                MixSharedWindowsAvx2<BACKWARD, BLOCKS, false, true>,
                                                MixSharedWindowsAvx2<BACKWARD, BLOCKS, true, true>};
template <bool BACKWARD, uint32_t WINDOWS>
constexpr std::array<Kernel, 3> BYTE_SIDES = {MixBytesAvx2<BACKWARD, WINDOWS, true, false>,
                                              MixBytesAvx2<BACKWARD, WINDOWS, false, true>,
                                              MixBytesAvx2<BACKWARD, WINDOWS, true, true>};
constexpr std::array<std::array<std::array<Kernel, 3>, 5>, 2> BYTE_KERNELS = {{
    {SHARED_SIDES<false, 4>, SHARED_SIDES<false, 2>, SHARED_SIDES<false, 1>, BYTE_SIDES<false, 2>,
     BYTE_SIDES<false, 4>},
    {SHARED_SIDES<true, 4>, SHARED_SIDES<true, 2>, SHARED_SIDES<true, 1>, BYTE_SIDES<true, 2>,
     BYTE_SIDES<true, 4>},
}};
constexpr std::array<std::array<Kernel, 3>, 2> WORD_KERNELS = {{
    {MixWordsAvx2<false, true, false>, MixWordsAvx2<false, false, true>,
     MixWordsAvx2<false, true, true>},
    {MixWordsAvx2<true, true, false>, MixWordsAvx2<true, false, true>,
     MixWordsAvx2<true, true, true>},
}};

// The drain in whole blocks of 8 (SSE2) or 16 (AVX2) frames; returns the frames drained.
// Packing with signed saturation is the clip to 16 bits; unpacking interleaves the sides.
uint32_t DrainMixSse2(int32_t* left, int32_t* right, uint32_t frames, int16_t* out) {
    size_t i = 0;  // as wide as a pointer: the addresses need no widening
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
    return static_cast<uint32_t>(i);
}

// In 256 bits, packing and unpacking both work within 128-bit lanes: the packs hold frames
// 0-3 and 8-11 in the low lane, 4-7 and 12-15 in the high one, and the unpacks put them back
// in order.
AVX2_FUNCTION uint32_t DrainMixAvx2(int32_t* left, int32_t* right, uint32_t frames, int16_t* out) {
    size_t i = 0;
    for (; i + 16 <= frames; i += 16) {
        auto* l = reinterpret_cast<__m256i*>(left + i);
        auto* r = reinterpret_cast<__m256i*>(right + i);
        const __m256i l16 = _mm256_packs_epi32(_mm256_loadu_si256(l), _mm256_loadu_si256(l + 1));
        const __m256i r16 = _mm256_packs_epi32(_mm256_loadu_si256(r), _mm256_loadu_si256(r + 1));
        const __m256i zero = _mm256_setzero_si256();
        _mm256_storeu_si256(l, zero);
        _mm256_storeu_si256(l + 1, zero);
        _mm256_storeu_si256(r, zero);
        _mm256_storeu_si256(r + 1, zero);
        auto* o = reinterpret_cast<__m256i*>(out + 2 * i);
        _mm256_storeu_si256(o, _mm256_unpacklo_epi16(l16, r16));
        _mm256_storeu_si256(o + 1, _mm256_unpackhi_epi16(l16, r16));
    }
    return static_cast<uint32_t>(i) +
           DrainMixSse2(left + i, right + i, static_cast<uint32_t>(frames - i), out + 2 * i);
}

#undef AVX2_FUNCTION

// Whether the AVX2 windows serve a run: a step of at most one sample, a full block, and the
// window of the highest address still inside the 1 MB.
bool WindowsServe(const LinearRun& run, bool wide, bool backward) {
    const uint32_t maxStep = wide ? WORD_WINDOWS_MAX_STEP : FOUR_WINDOWS_MAX_STEP;
    if (run.step > maxStep || run.frames < (wide ? 8u : 16u)) return false;
    const int64_t top =
        backward ? run.position : int64_t{run.position} + int64_t{run.step} * (run.frames - 1);
    const int64_t address = top >> FRACTION_BITS;
    const int64_t byte = wide ? 2 * address + run.offset : address;
    return byte + WINDOW_BYTES <= int64_t{hw::gf1::DRAM_MAX_BYTES};
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

MixIsa activeIsa = HasAvx2() ? MixIsa::Avx2 : MixIsa::Sse2;

#endif  // __SSE2__

}  // namespace

uint32_t MixLinear(const LinearRun& run, bool sixteenBit, bool backward) {
#if defined(__SSE2__)
    if (run.frames < 8) {  // shorter than any vector block
        if (sixteenBit) {
            return backward ? MixFrames<true, true>(run, 0, run.position)
                            : MixFrames<true, false>(run, 0, run.position);
        }
        return backward ? MixFrames<false, true>(run, 0, run.position)
                        : MixFrames<false, false>(run, 0, run.position);
    }
    if (activeIsa == MixIsa::Avx2 && WindowsServe(run, sixteenBit, backward)) {
        const int sides = (run.gainLeft != 0 ? 1 : 0) + (run.gainRight != 0 ? 2 : 0);
        if (sixteenBit && sides != 0) return WORD_KERNELS[backward][sides - 1](run);
        if (sides != 0) {
            const int layout = run.step <= FOUR_BLOCKS_MAX_STEP   ? 0
                               : run.step <= TWO_BLOCKS_MAX_STEP  ? 1
                               : run.step <= ONE_WINDOW_MAX_STEP  ? 2
                               : run.step <= TWO_WINDOWS_MAX_STEP ? 3
                                                                  : 4;
            return BYTE_KERNELS[backward][layout][sides - 1](run);
        }
    }
    if (sixteenBit)
        return backward ? MixLinearSse2<true, true>(run) : MixLinearSse2<true, false>(run);
    return backward ? MixLinearSse2<false, true>(run) : MixLinearSse2<false, false>(run);
#else
    if (sixteenBit) {
        return backward ? MixFrames<true, true>(run, 0, run.position)
                        : MixFrames<true, false>(run, 0, run.position);
    }
    return backward ? MixFrames<false, true>(run, 0, run.position)
                    : MixFrames<false, false>(run, 0, run.position);
#endif
}

void FetchLinear(const LinearRun& run, bool sixteenBit, bool backward, int16_t* samples) {
#if defined(__SSE2__)
    if (activeIsa == MixIsa::Avx2 && run.frames >= 16 && WindowsServe(run, sixteenBit, backward)) {
        if (sixteenBit) {
            return backward ? SampleWordsAvx2<true>(run, samples)
                            : SampleWordsAvx2<false>(run, samples);
        }
        const int windows = run.step <= ONE_WINDOW_MAX_STEP    ? 0
                            : run.step <= TWO_WINDOWS_MAX_STEP ? 1
                                                               : 2;
        return SAMPLE_BYTE_KERNELS[backward][windows](run, samples);
    }
#endif
    const uint32_t delta = backward ? 0u - run.step : run.step;
    uint32_t p = run.position;
    for (uint32_t i = 0; i < run.frames; ++i, p += delta) {
        samples[i] = static_cast<int16_t>(SampleAt(run.memory, p, sixteenBit));
    }
}

void AddRamped(const int16_t* samples, const int16_t* gainsLeft, const int16_t* gainsRight,
               uint32_t frames, int32_t* left, int32_t* right) {
    uint32_t i = 0;
#if defined(__SSE2__)
    if (activeIsa == MixIsa::Avx2) {
        i = AddRampedAvx2(samples, gainsLeft, gainsRight, frames, left, right);
    }
#endif
    for (; i < frames; ++i) {
        left[i] += (samples[i] * gainsLeft[i]) >> GAIN_BITS;
        right[i] += (samples[i] * gainsRight[i]) >> GAIN_BITS;
    }
}

void RampGains(int32_t volume, int32_t change, uint32_t panLeft, uint32_t panRight, uint32_t frames,
               int16_t* gainsLeft, int16_t* gainsRight) {
    uint32_t i = 0;
#if defined(__SSE2__)
    if (activeIsa == MixIsa::Avx2) {
        i = RampGainsAvx2(volume, change, panLeft, panRight, frames, gainsLeft, gainsRight);
    }
#endif
    for (; i < frames; ++i) {
        const auto at = static_cast<uint16_t>(volume + static_cast<int32_t>(i) * change);
        gainsLeft[i] = static_cast<int16_t>(VoiceGain(at, panLeft));
        gainsRight[i] = static_cast<int16_t>(VoiceGain(at, panRight));
    }
}

bool UseMixIsa([[maybe_unused]] MixIsa isa) {
#if defined(__SSE2__)
    if (isa == MixIsa::Avx2 && !HasAvx2()) return false;
    activeIsa = isa;
    return true;
#else
    return false;
#endif
}

MixIsa ActiveMixIsa() {
#if defined(__SSE2__)
    return activeIsa;
#else
    return MixIsa::Sse2;
#endif
}

void DrainMix(int32_t* left, int32_t* right, uint32_t frames, int16_t* out) {
    uint32_t i = 0;
#if defined(__SSE2__)
    if (activeIsa == MixIsa::Avx2) {
        i = DrainMixAvx2(left, right, frames, out);
    } else {
        i = DrainMixSse2(left, right, frames, out);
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
