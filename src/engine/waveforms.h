// The shapes behind vibrato, tremolo and arpeggio.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/period_table.h"

namespace zirk {

// One half period of a sine, scaled to 255; the position's upper half gives the sign.
inline constexpr std::array<uint8_t, 32> waveTable = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

constexpr bool WaveTableIsSymmetric() {
    for (std::size_t i = 1; i < 16; ++i) {
        if (waveTable[16 + i] != waveTable[16 - i]) return false;
    }
    return waveTable[0] == 0 && waveTable[16] == 255;
}
static_assert(WaveTableIsSymmetric());

// Frequency ratio of n semitones up, in 1/32768: period 1712 over the period n notes above it.
inline constexpr std::array<int32_t, 16> arpeggioFactors = {
    32768, 34715, 36810, 38957, 41371, 43827, 46439, 49209,
    52136, 55215, 58436, 61851, 65536, 69429, 73620, 77915};

constexpr bool ArpeggioFactorsMatchPeriodTable() {
    for (std::size_t n = 0; n < arpeggioFactors.size(); ++n) {
        const int64_t exact = int64_t{periodTable[48]} * 32768 / periodTable[48 + n];
        const int64_t diff = arpeggioFactors[n] - exact;
        if (diff < -1 || diff > 1) return false;
    }
    return true;
}
static_assert(ArpeggioFactorsMatchPeriodTable(), "each factor is the ratio of two table periods");

// Wave shapes by the low two bits of a waveform value; bit 2 only decides whether a new note
// resets the position.
enum WaveShape : uint8_t { WAVE_SINE = 0, WAVE_RAMP = 1, WAVE_SQUARE = 2, WAVE_RANDOM = 3 };
inline constexpr uint8_t WAVE_KEEP_POSITION_MAX = 3;  // waveforms 4..7 restart on a new note

// Magnitude 0..255 of the wave at a position 0..255; the random shape reads the PC timer.
uint8_t WaveValue(uint8_t position, uint8_t waveform);

}  // namespace zirk
