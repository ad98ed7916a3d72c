// The rate converter's filter table (host/rate_converter.h): PHASES + 1 filters of TAPS 16-bit
// coefficients each, a Kaiser-windowed sinc for a band that stops at `stop` (a share of the
// input rate).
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
inline constexpr size_t TABLE_SIZE = (PHASES + 1) * TAPS;

// Works the table out (some ten million instructions).
std::vector<int16_t> MakeTable(double stop);

// The table for a band that stops at half the input rate, the one every conversion up to a
// higher rate uses: MakeTable(0.5), worked out when the program is built
// (tools/make_rate_filter.cpp).
std::span<const int16_t, TABLE_SIZE> UpwardTable();

}  // namespace host::rate_filter
