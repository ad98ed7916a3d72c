// Converts interleaved signed 16-bit stereo from one fixed rate to another by windowed-sinc
// interpolation: each output frame is a filter of TAPS input frames around its instant, taken
// from a table of PHASES filters (the nearest phase) with 16-bit coefficients, summed exactly in
// 32-bit integers. The filter stops what lies above half the lower of the two rates by about
// 80 dB. The output is aligned with the input (no delay): output frame k stands at input instant
// k x inputRate / outputRate, counted exactly in integers.
//
// The arithmetic is in integers, so the bytes are the same with or without AVX2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "host/rate_filter.h"

namespace host {

namespace detail {
// Leaves new elements uninitialised where a resize asks for none: the buffers are overwritten
// straight away.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
}  // namespace detail

class RateConverter {
  public:
    static constexpr size_t TAPS = rate_filter::TAPS;
    static constexpr uint32_t PHASES = rate_filter::PHASES;
    static constexpr int COEFFICIENT_BITS = rate_filter::COEFFICIENT_BITS;

    RateConverter(uint32_t inputRate, uint32_t outputRate);

    // Takes `frames` input frames and appends every output frame that they complete.
    void Process(const int16_t* interleaved, size_t frames, std::vector<int16_t>& out);
    // The end of the input: appends the output frames up to its end, as if silence followed.
    void Drain(std::vector<int16_t>& out);

    // For tests: the inner loop on AVX2 (when the processor has it) or on SSE2 alone; false when
    // AVX2 is asked for and missing. Not for use while another thread converts.
    static bool UseAvx2(bool on);

    // One output frame's place in the repeating pattern of fractions: the first of its
    // filter's coefficients in the table, and the input frames from its first tap to the next
    // frame's.
    struct Step {
        uint32_t filter;
        uint32_t advance;
    };

  private:
    // Appends the output frames whose taps are all held and whose instants lie before input
    // frame `lastNext`.
    void Produce(std::vector<int16_t>& out, uint64_t lastNext);

    const uint32_t inputRate_;
    const uint32_t outputRate_;
    // The phase of an output frame: (fraction_ x phaseStep_ + 2^31) >> 32, PHASES standing for
    // phase 0 of the next input frame (the table has PHASES + 1 filters).
    const uint64_t phaseStep_;
    const int16_t* table_;  // its filters (host/rate_filter.h), kept for the life of the program
    // The input still needed, one channel after the other. Frames are counted here from
    // TAPS / 2 - 1 frames of silence before the first one ("padded frames"): left_[k] is padded
    // frame dropped_ + k.
    using Buffer = std::vector<int16_t, detail::UninitialisedAllocator<int16_t>>;
    Buffer left_;
    Buffer right_;
    uint64_t dropped_ = 0;
    // The next output frame's instant: input frame next_ + fraction_ / outputRate_; its taps are
    // the padded frames next_ to next_ + TAPS - 1.
    uint64_t next_ = 0;
    uint64_t fraction_ = 0;
    // The steps of one turn of the pattern, and the next output frame's place in it.
    std::vector<Step> steps_;
    size_t cycle_ = 0;
    uint64_t inputFrames_ = 0;
};

}  // namespace host
