// The rate converter's filter table (host/rate_converter.h): PHASES + 1 filters of TAPS 16-bit
// coefficients each (filter p at FilterStart(p), zeros between), a Kaiser-windowed sinc for a
// band that stops at `stop` (a share of the input rate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host::rate_filter {

inline constexpr size_t TAPS = 48;  // a multiple of 16
inline constexpr uint32_t PHASES = 2048;
// Fixed-point coefficients: 1.0 is 1 << COEFFICIENT_BITS.
inline constexpr int COEFFICIENT_BITS = 15;
// Filter p's first coefficient in the table: the filters in order, with a gap of GAP coefficients
// after every GAP_EVERY of them. Without the gaps, filters 128 or 256 phases apart (the ones a
// conversion from 32 or 16 voices' rate to 44100 Hz uses side by side) would lie a multiple of
// 4 KB apart and compete for the same few sets of the processor's first-level cache.
inline constexpr size_t GAP = 32;
inline constexpr size_t GAP_EVERY = 32;
constexpr size_t FilterStart(size_t phase) {
    return phase * TAPS + phase / GAP_EVERY * GAP;
}
inline constexpr size_t TABLE_SIZE = FilterStart(PHASES) + TAPS;
static_assert(FilterStart(GAP_EVERY) * sizeof(int16_t) % 32 == 0);  // filters stay 32-byte aligned

// Works the table out (some ten million instructions).
std::vector<int16_t> MakeTable(double stop);

// The table for a band that stops at half the input rate, the one every conversion up to a
// higher rate uses: MakeTable(0.5), worked out when the program is built
// (tools/make_rate_filter.cpp).
std::span<const int16_t, TABLE_SIZE> UpwardTable();

}  // namespace host::rate_filter
