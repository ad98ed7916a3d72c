#include "host/rate_converter.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>

#include "host/rate_filter.h"

namespace host {

namespace {

constexpr size_t TAPS = RateConverter::TAPS;
constexpr size_t HALF = TAPS / 2;
static_assert(TAPS % 16 == 0);
// Input is dropped from the front of the buffers once this much of it lies behind.
constexpr size_t SPENT_LIMIT = 8192;
constexpr int32_t ROUNDING = 1 << (RateConverter::COEFFICIENT_BITS - 1);

// What the inner loop reads and moves on.
struct Work {
    const int16_t* table;
    const int16_t* left;
    const int16_t* right;
    uint64_t first;  // the padded frame of left[0]
    uint64_t next;
    uint64_t fraction;
    uint32_t inputRate;
    uint32_t outputRate;
    uint64_t phaseStep;
    uint64_t lastNext;  // produce while next < lastNext
    // The cycle of steps (RateConverter::Step) and the place in it of the frame at `next`.
    const RateConverter::Step* steps;
    size_t cycleLength;
    size_t cycle;
};

inline __attribute__((always_inline)) int16_t ToSample(int32_t sum) {
    return static_cast<int16_t>(
        std::clamp((sum + ROUNDING) >> RateConverter::COEFFICIENT_BITS, -32768, 32767));
}

// Calls `frame(coefficients, left, right, out)` for each output frame that fits, which stores
// the frame (two samples) at `out`.
template <typename Frame>
inline __attribute__((always_inline)) size_t Run(Work& w, int16_t* out, size_t room, Frame frame) {
    // Each output frame moves the instant on by inputRate / outputRate input frames.
    const uint64_t whole = w.inputRate / w.outputRate;
    const uint64_t rest = w.inputRate % w.outputRate;
    size_t made = 0;
    while (made < room && w.next < w.lastNext) {
        const uint64_t phase = (w.fraction * w.phaseStep + (uint64_t{1} << 31)) >> 32;
        const size_t start = w.next - w.first;
        frame(w.table + rate_filter::FilterStart(phase), w.left + start, w.right + start,
              out + 2 * made);
        ++made;
        w.fraction += rest;
        w.next += whole;
        const bool carry = w.fraction >= w.outputRate;
        w.fraction -= carry ? w.outputRate : 0;
        w.next += carry ? 1 : 0;
    }
    return made;
}

size_t ProduceSse2(Work& w, int16_t* out, size_t room) {
    return Run(
        w, out, room, [](const int16_t* c, const int16_t* l, const int16_t* r, int16_t* out) {
            __m128i accLeft = _mm_setzero_si128();
            __m128i accRight = _mm_setzero_si128();
            for (size_t i = 0; i < TAPS; i += 8) {
                const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
                accLeft = _mm_add_epi32(
                    accLeft,
                    _mm_madd_epi16(k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i))));
                accRight = _mm_add_epi32(
                    accRight,
                    _mm_madd_epi16(k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i))));
            }
            alignas(16) int32_t a[4];
            alignas(16) int32_t b[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(a), accLeft);
            _mm_store_si128(reinterpret_cast<__m128i*>(b), accRight);
            out[0] = ToSample(a[0] + a[1] + a[2] + a[3]);
            out[1] = ToSample(b[0] + b[1] + b[2] + b[3]);
        });
}

#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// One output frame's sums on AVX2: eight partial sums for each channel.
AVX2_INLINE void FrameSums(const int16_t* c, const int16_t* l, const int16_t* r, __m256i& left,
                           __m256i& right) {
    left = _mm256_setzero_si256();
    right = _mm256_setzero_si256();
    for (size_t i = 0; i < TAPS; i += 16) {
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
        left = _mm256_add_epi32(
            left,
            _mm256_madd_epi16(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + i))));
        right = _mm256_add_epi32(
            right,
            _mm256_madd_epi16(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i))));
    }
}

// Frames go four at a time, so that one set of horizontal sums serves all four; the state
// stays in registers. The sums are exact 32-bit integers, so their order changes nothing. Each
// frame's filter and the input it moves on come from the cycle of steps.
__attribute__((target("avx2"))) size_t ProduceAvx2(Work& w, int16_t* out, size_t room) {
    const uint64_t whole = w.inputRate / w.outputRate;
    const int16_t* const table = w.table;
    const int16_t* const left = w.left;
    const int16_t* const right = w.right;
    const RateConverter::Step* const steps = w.steps;
    const size_t cycleLength = w.cycleLength;
    // The frame's first tap, as an index into the buffers, and its step.
    uint64_t at = w.next - w.first;
    size_t cycle = w.cycle;
    const uint64_t lastAt = w.lastNext - w.first;
    size_t made = 0;
    // The sums of the frame at `at`, then on to the next frame. The loads address the buffers
    // from `at` itself.
    const auto frame = [&](__m256i & sumsLeft, __m256i & sumsRight)
        __attribute__((target("avx2"), always_inline)) {
        const RateConverter::Step step = steps[cycle++];
        FrameSums(table + step.filter, left + at, right + at, sumsLeft, sumsRight);
        at += step.advance;
    };
    const __m256i rounding = _mm256_set1_epi32(ROUNDING);
    // Up to the end of the cycle at a time.
    while (made < room && at < lastAt) {
        if (cycle == cycleLength) cycle = 0;
        const size_t end = made + std::min(room - made, cycleLength - cycle);
        // Four frames fit while the last of them starts before `lastNext`.
        while (made + 4 <= end && at + 3 * (whole + 1) < lastAt) {
            // Per 128-bit half: [L0 R0 L1 R1] and [L2 R2 L3 R3], each the sum of that half's lanes;
            // the two halves added give the four frames in order. Each pair is summed as soon as
            // it is made, which keeps the sums in registers.
            __m256i left0;
            __m256i right0;
            __m256i left1;
            __m256i right1;
            frame(left0, right0);
            frame(left1, right1);
            const __m256i pairs01 = _mm256_hadd_epi32(_mm256_hadd_epi32(left0, right0),
                                                      _mm256_hadd_epi32(left1, right1));
            frame(left0, right0);
            frame(left1, right1);
            const __m256i pairs23 = _mm256_hadd_epi32(_mm256_hadd_epi32(left0, right0),
                                                      _mm256_hadd_epi32(left1, right1));
            const __m256i sums =
                _mm256_add_epi32(_mm256_permute2x128_si256(pairs01, pairs23, 0x20),
                                 _mm256_permute2x128_si256(pairs01, pairs23, 0x31));
            // Rounded and clipped to 16 bits as ToSample does; the packed quarters 0 and 2 hold
            // the frames.
            const __m256i scaled = _mm256_srai_epi32(_mm256_add_epi32(sums, rounding),
                                                     RateConverter::COEFFICIENT_BITS);
            const __m256i packed =
                _mm256_permute4x64_epi64(_mm256_packs_epi32(scaled, scaled), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * made),
                             _mm256_castsi256_si128(packed));
            made += 4;
        }
        while (made < end && at < lastAt) {
            __m256i sumsLeft;
            __m256i sumsRight;
            frame(sumsLeft, sumsRight);
            // [l0+l1 l2+l3 r0+r1 r2+r3 | l4+l5 l6+l7 r4+r5 r6+r7], then the halves,
            // then [l r l r], rounded and clipped to 16 bits as ToSample does.
            const __m256i pairs = _mm256_hadd_epi32(sumsLeft, sumsRight);
            const __m128i quads =
                _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
            const __m128i both = _mm_srai_epi32(
                _mm_add_epi32(_mm_hadd_epi32(quads, quads), _mm_set1_epi32(ROUNDING)),
                RateConverter::COEFFICIENT_BITS);
            const int32_t frame = _mm_cvtsi128_si32(_mm_packs_epi32(both, both));
            std::memcpy(out + 2 * made, &frame, sizeof frame);
            ++made;
        }
    }
    w.next = at + w.first;
    // Frame k of the cycle stands at a fraction of k x rest, modulo the output rate.
    w.fraction = cycle * uint64_t{w.inputRate % w.outputRate} % w.outputRate;
    return made;
}

#undef AVX2_INLINE

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

bool avx2 = HasAvx2();

// The table for a band that stops at `stop`. Conversions up to a higher rate take the one built
// into the program; the others are made once per band and shared.
const int16_t* Table(double stop) {
    if (stop == 0.5) return rate_filter::UpwardTable().data();
    static std::mutex lock;
    static std::map<double, std::vector<int16_t>> tables;
    const std::lock_guard hold(lock);
    auto [entry, added] = tables.try_emplace(stop);
    if (added) entry->second = rate_filter::MakeTable(stop);
    return entry->second.data();
}

// Splits interleaved frames into the two channels' buffers, eight frames at a time: each
// frame's doubleword holds left in its low word and right in its high one, and shifting
// sign-extends either to 32 bits (which packs back unchanged).
void Deinterleave(const int16_t* __restrict in, size_t frames, int16_t* __restrict left,
                  int16_t* __restrict right) {
    size_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 8));
        const __m128i lefts = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                              _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i rights = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), lefts);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), rights);
    }
    for (; i < frames; ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
}

}  // namespace

RateConverter::RateConverter(uint32_t inputRate, uint32_t outputRate)
    : inputRate_(inputRate),
      outputRate_(outputRate),
      phaseStep_((uint64_t{PHASES} << 32) / outputRate),
      // The band stops at half the lower of the two rates, in input frames.
      table_(Table(0.5 * std::min(1.0, static_cast<double>(outputRate) / inputRate))),
      left_(HALF - 1, 0),
      right_(HALF - 1, 0) {
    // Output frame k stands at a fraction of k x rest input frames, modulo the output rate
    // (counted in 1/outputRate): the fractions repeat after outputRate / gcd(rest, outputRate)
    // frames. Each step holds its frame's filter and how far the next frame stands on.
    const uint64_t whole = inputRate / outputRate;
    const uint64_t rest = inputRate % outputRate;
    steps_.resize(outputRate / std::gcd(rest, uint64_t{outputRate}));
    uint64_t fraction = 0;
    for (Step& step : steps_) {
        const uint64_t phase = (fraction * phaseStep_ + (uint64_t{1} << 31)) >> 32;
        fraction += rest;
        const bool carry = fraction >= outputRate;
        fraction -= carry ? outputRate : 0;
        step.filter = static_cast<uint32_t>(rate_filter::FilterStart(phase));
        step.advance = static_cast<uint32_t>(whole + (carry ? 1 : 0));
    }
}

void RateConverter::Produce(std::vector<int16_t>& out, uint64_t lastNext) {
    // An output frame at `next` reads the padded frames next .. next + TAPS - 1.
    const uint64_t held = dropped_ + left_.size();
    lastNext = std::min(lastNext, held + 1 >= TAPS ? held + 1 - TAPS : 0);
    if (next_ >= lastNext) return;
    // An upper bound on the output frames that come.
    const size_t room = static_cast<size_t>((lastNext - next_) * outputRate_ / inputRate_ + 2);
    const size_t start = out.size();
    out.resize(start + 2 * room);
    Work w{table_,        left_.data(),  right_.data(), dropped_,   next_,
           fraction_,     inputRate_,    outputRate_,   phaseStep_, lastNext,
           steps_.data(), steps_.size(), cycle_};
    const size_t made =
        avx2 ? ProduceAvx2(w, out.data() + start, room) : ProduceSse2(w, out.data() + start, room);
    out.resize(start + 2 * made);
    cycle_ = (cycle_ + made) % steps_.size();
    next_ = w.next;
    fraction_ = w.fraction;
    if (next_ - dropped_ >= SPENT_LIMIT) {
        const auto spent = static_cast<ptrdiff_t>(next_ - dropped_);
        left_.erase(left_.begin(), left_.begin() + spent);
        right_.erase(right_.begin(), right_.begin() + spent);
        dropped_ = next_;
    }
}

bool RateConverter::UseAvx2(bool on) {
    if (on && !HasAvx2()) return false;
    avx2 = on;
    return true;
}

void RateConverter::Process(const int16_t* interleaved, size_t frames, std::vector<int16_t>& out) {
    const size_t at = left_.size();
    left_.resize(at + frames);
    right_.resize(at + frames);
    Deinterleave(interleaved, frames, left_.data() + at, right_.data() + at);
    inputFrames_ += frames;
    Produce(out, UINT64_MAX);
}

void RateConverter::Drain(std::vector<int16_t>& out) {
    left_.resize(left_.size() + HALF, 0);
    right_.resize(right_.size() + HALF, 0);
    Produce(out, inputFrames_);
}

}  // namespace host
