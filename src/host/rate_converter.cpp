#include "host/rate_converter.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>

#include "machine/cpu_features.h"

namespace host {

namespace {

constexpr size_t TAPS = RateConverter::TAPS;
constexpr size_t HALF = TAPS / 2;
static_assert(TAPS % 16 == 0);
// Stopband attenuation of the Kaiser window's design, in dB, and the transition band it gives
// for the taps, as a share of the input rate.
constexpr double ATTENUATION_DB = 80;
constexpr double TRANSITION = (ATTENUATION_DB - 7.95) / (14.36 * TAPS);
// Input is dropped from the front of the buffers once this much of it lies behind.
constexpr size_t SPENT_LIMIT = 8192;
constexpr int32_t ROUNDING = 1 << (RateConverter::COEFFICIENT_BITS - 1);

// The modified Bessel function of the first kind, order 0, for the window: its series, the sum
// over k of ((x / 2)^k / k!)^2, to 1e-12 (the terms fall below it by k = 40 for the x used).
double BesselI0(double x) {
    static const std::array<double, 41> inverseSquares = [] {
        std::array<double, 41> table{};
        for (size_t k = 1; k < table.size(); ++k) table[k] = 1.0 / static_cast<double>(k * k);
        return table;
    }();
    const double quarter = x * x / 4;
    double sum = 1;
    double term = 1;
    for (size_t k = 1; k < inverseSquares.size() && term > 1e-12 * sum; ++k) {
        term *= quarter * inverseSquares[k];
        sum += term;
    }
    return sum;
}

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
        frame(w.table + phase * TAPS, w.left + start, w.right + start, out + 2 * made);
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
// stays in registers. The sums are exact 32-bit integers, so their order changes nothing.
__attribute__((target("avx2"))) size_t ProduceAvx2(Work& w, int16_t* out, size_t room) {
    const uint64_t whole = w.inputRate / w.outputRate;
    const uint64_t rest = w.inputRate % w.outputRate;
    const uint64_t outputRate = w.outputRate;
    const uint64_t phaseStep = w.phaseStep;
    const uint64_t lastNext = w.lastNext;
    const int16_t* const table = w.table;
    const int16_t* const left = w.left;
    const int16_t* const right = w.right;
    const uint64_t first = w.first;
    // The phase is (fraction x phaseStep + 2^31) >> 32: `acc` holds that sum and steps with the
    // fraction, so the carry shows in it too.
    constexpr uint64_t HALF_UNIT = uint64_t{1} << 31;
    const uint64_t restStep = rest * phaseStep;
    const uint64_t wrapStep = outputRate * phaseStep;
    const uint64_t carryAt = wrapStep + HALF_UNIT;
    uint64_t acc = w.fraction * phaseStep + HALF_UNIT;
    // The frame's first tap, as an index into the buffers.
    uint64_t at = w.next - first;
    const uint64_t lastAt = lastNext - first;
    size_t made = 0;
    // The taps of the frame at `at`, then on to the next frame.
    const auto take = [&](const int16_t*& c, const int16_t*& l, const int16_t*& r) {
        c = table + (acc >> 32) * TAPS;
        l = left + at;
        r = right + at;
        acc += restStep;
        const bool carry = acc >= carryAt;
        acc -= carry ? wrapStep : 0;
        at += whole + (carry ? 1 : 0);
    };
    const __m256i rounding = _mm256_set1_epi32(ROUNDING);
    // Four frames fit while the last of them starts before `lastNext`.
    while (made + 4 <= room && at + 3 * (whole + 1) < lastAt) {
        __m256i sumsLeft[4];  // NOLINT: no std::array of vectors (their attributes are lost)
        __m256i sumsRight[4];
        for (size_t k = 0; k < 4; ++k) {
            const int16_t* c;
            const int16_t* l;
            const int16_t* r;
            take(c, l, r);
            FrameSums(c, l, r, sumsLeft[k], sumsRight[k]);
        }
        // Per 128-bit half: [L0 R0 L1 R1] and [L2 R2 L3 R3], each the sum of that half's lanes;
        // the two halves added give the four frames in order.
        const __m256i pairs01 = _mm256_hadd_epi32(_mm256_hadd_epi32(sumsLeft[0], sumsRight[0]),
                                                  _mm256_hadd_epi32(sumsLeft[1], sumsRight[1]));
        const __m256i pairs23 = _mm256_hadd_epi32(_mm256_hadd_epi32(sumsLeft[2], sumsRight[2]),
                                                  _mm256_hadd_epi32(sumsLeft[3], sumsRight[3]));
        const __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(pairs01, pairs23, 0x20),
                                              _mm256_permute2x128_si256(pairs01, pairs23, 0x31));
        // Rounded and clipped to 16 bits as ToSample does; the packed quarters 0 and 2 hold
        // the frames.
        const __m256i scaled =
            _mm256_srai_epi32(_mm256_add_epi32(sums, rounding), RateConverter::COEFFICIENT_BITS);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(scaled, scaled), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * made),
                         _mm256_castsi256_si128(packed));
        made += 4;
    }
    while (made < room && at < lastAt) {
        const int16_t* c;
        const int16_t* l;
        const int16_t* r;
        take(c, l, r);
        __m256i sumsLeft;
        __m256i sumsRight;
        FrameSums(c, l, r, sumsLeft, sumsRight);
        // [l0+l1 l2+l3 r0+r1 r2+r3 | l4+l5 l6+l7 r4+r5 r6+r7], then the halves,
        // then [l r l r], rounded and clipped to 16 bits as ToSample does.
        const __m256i pairs = _mm256_hadd_epi32(sumsLeft, sumsRight);
        const __m128i quads =
            _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        const __m128i both =
            _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(quads, quads), _mm_set1_epi32(ROUNDING)),
                           RateConverter::COEFFICIENT_BITS);
        const int32_t frame = _mm_cvtsi128_si32(_mm_packs_epi32(both, both));
        std::memcpy(out + 2 * made, &frame, sizeof frame);
        ++made;
    }
    w.next = at + first;
    w.fraction = (acc - HALF_UNIT) / phaseStep;  // exact: the sum is a multiple of phaseStep
    return made;
}

#undef AVX2_INLINE

bool avx2 = machine::HasAvx2();

// The filters for a band that stops at `stop` (a share of the input rate).
std::vector<int16_t> MakeTable(double stop) {
    const double cutoff = stop - TRANSITION / 2;
    const double beta = 0.1102 * (ATTENUATION_DB - 8.7);
    const double windowScale = 1 / BesselI0(beta);
    const double unit = double{1 << RateConverter::COEFFICIENT_BITS};
    constexpr uint32_t PHASES = RateConverter::PHASES;
    // The kernel at every instant the table needs, m / PHASES input frames from the output's
    // instant: it is even, so once for each distance.
    // sin(m x angle) by turning a unit vector by `angle` at each step, rather than by a call.
    const double angle = std::numbers::pi * 2 * cutoff / PHASES;
    const double turnCos = std::cos(angle);
    const double turnSin = std::sin(angle);
    double sine = 0;
    double cosine = 1;
    std::vector<double> kernel(HALF * PHASES + 1);
    for (size_t m = 0; m < kernel.size(); ++m) {
        const double t = static_cast<double>(m) / PHASES;
        const double x = std::numbers::pi * 2 * cutoff * t;
        const double sinc = m == 0 ? 1 : sine / x;
        const double turned = sine * turnCos + cosine * turnSin;
        cosine = cosine * turnCos - sine * turnSin;
        sine = turned;
        const double edge = t / HALF;
        kernel[m] =
            edge >= 1 ? 0 : sinc * BesselI0(beta * std::sqrt(1 - edge * edge)) * windowScale;
    }
    std::vector<int16_t> table((PHASES + 1) * TAPS);
    std::vector<double> filter(TAPS);
    for (size_t p = 0; p <= PHASES; ++p) {
        double sum = 0;
        for (size_t i = 0; i < TAPS; ++i) {
            // Tap i reads input frame next + i + 1 - HALF; the output stands at next + p / PHASES.
            const auto m =
                static_cast<int64_t>((i + 1) * PHASES) - static_cast<int64_t>(HALF * PHASES + p);
            filter[i] = kernel[static_cast<size_t>(std::abs(m))];
            sum += filter[i];
        }
        // Each phase passes a constant unchanged: the rounding error goes into the largest tap.
        int32_t total = 0;
        size_t largest = 0;
        for (size_t i = 0; i < TAPS; ++i) {
            // Rounded half away from 0.
            const double scaled = filter[i] / sum * unit;
            const auto c = static_cast<int32_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
            table[p * TAPS + i] = static_cast<int16_t>(c);
            total += c;
            if (std::abs(filter[i]) > std::abs(filter[largest])) largest = i;
        }
        table[p * TAPS + largest] =
            static_cast<int16_t>(table[p * TAPS + largest] + (static_cast<int32_t>(unit) - total));
    }
    return table;
}

// Tables are made once per band and shared: every conversion up to a higher rate uses one.
std::shared_ptr<const std::vector<int16_t>> SharedTable(double stop) {
    static std::mutex lock;
    static std::map<double, std::shared_ptr<const std::vector<int16_t>>> tables;
    const std::lock_guard hold(lock);
    auto& table = tables[stop];
    if (table == nullptr) table = std::make_shared<const std::vector<int16_t>>(MakeTable(stop));
    return table;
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
      table_(SharedTable(0.5 * std::min(1.0, static_cast<double>(outputRate) / inputRate))),
      left_(HALF - 1, 0),
      right_(HALF - 1, 0) {}

void RateConverter::Produce(std::vector<int16_t>& out, uint64_t lastNext) {
    // An output frame at `next` reads the padded frames next .. next + TAPS - 1.
    const uint64_t held = dropped_ + left_.size();
    lastNext = std::min(lastNext, held + 1 >= TAPS ? held + 1 - TAPS : 0);
    if (next_ >= lastNext) return;
    // An upper bound on the output frames that come.
    const size_t room = static_cast<size_t>((lastNext - next_) * outputRate_ / inputRate_ + 2);
    const size_t start = out.size();
    out.resize(start + 2 * room);
    Work w{table_->data(), left_.data(), right_.data(), dropped_,   next_,
           fraction_,      inputRate_,   outputRate_,   phaseStep_, lastNext};
    const size_t made =
        avx2 ? ProduceAvx2(w, out.data() + start, room) : ProduceSse2(w, out.data() + start, room);
    out.resize(start + 2 * made);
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
    if (on && !machine::HasAvx2()) return false;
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
