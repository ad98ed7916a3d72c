// The GF1's volume and pan: the logarithmic 12-bit volume's amplitude, the constant-power pan
// gains, and the gain one voice is mixed with.
#pragma once

#include <array>
#include <cstdint>

namespace machine::gf1 {

// A 12-bit volume is exponent e (bits 11..8) and mantissa m (bits 7..0); its amplitude is
// 2^e x (256 + m) / 2^24 of full scale. AMPLITUDE_ONE is that full scale.
inline constexpr uint32_t AMPLITUDE_BITS = 24;
inline constexpr uint32_t AMPLITUDE_ONE = 1u << AMPLITUDE_BITS;

constexpr uint32_t Amplitude(uint16_t volume12) {
    const uint32_t exponent = (volume12 >> 8) & 0x0F;
    const uint32_t mantissa = volume12 & 0xFF;
    return (256 + mantissa) << exponent;
}
static_assert(Amplitude(0xFFF) < AMPLITUDE_ONE);
static_assert(Amplitude(0xFC0) == 896 * 64 * 256);  // the loudest volume the driver uses

// Pan gains in 16-bit fixed point (GAIN_ONE = 1.0): left sqrt((15 - p) / 15), right sqrt(p / 15).
inline constexpr uint32_t GAIN_BITS = 16;
inline constexpr uint32_t GAIN_ONE = 1u << GAIN_BITS;

namespace detail {
constexpr uint64_t IntegerSqrt(uint64_t x) {
    uint64_t root = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > x) bit >>= 2;
    while (bit != 0) {
        if (x >= root + bit) {
            x -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}
constexpr std::array<uint32_t, 16> MakePanGains(bool right) {
    std::array<uint32_t, 16> gains{};
    for (uint32_t p = 0; p < 16; ++p) {
        const uint64_t share = right ? p : 15 - p;
        // sqrt(share / 15) x 2^16, rounded to nearest.
        const uint64_t scaled = (share << (2 * GAIN_BITS + 2)) / 15;
        gains[p] = static_cast<uint32_t>((IntegerSqrt(scaled) + 1) >> 1);
    }
    return gains;
}
}  // namespace detail

inline constexpr std::array<uint32_t, 16> PAN_LEFT = detail::MakePanGains(false);
inline constexpr std::array<uint32_t, 16> PAN_RIGHT = detail::MakePanGains(true);
static_assert(PAN_LEFT[0] == GAIN_ONE && PAN_RIGHT[0] == 0);
static_assert(PAN_LEFT[15] == 0 && PAN_RIGHT[15] == GAIN_ONE);
static_assert(PAN_LEFT[7] > PAN_RIGHT[7]);  // 7 sits just left of centre

// The mix halves every voice, so that one full-scale voice at the loudest volume the driver uses,
// panned fully to one side, peaks near half of full scale, leaving headroom for the others.
inline constexpr uint32_t MIX_HEADROOM_SHIFT = 1;

// The gain a voice's 16-bit sample is multiplied by (then shifted right by GAIN_BITS) on one side.
constexpr int32_t VoiceGain(uint16_t volume12, uint32_t panGain) {
    const uint64_t product = uint64_t{Amplitude(volume12)} * panGain;
    return static_cast<int32_t>(product >> (AMPLITUDE_BITS + MIX_HEADROOM_SHIFT));
}
static_assert(VoiceGain(0xFFF, GAIN_ONE) < int32_t{GAIN_ONE} / 2);  // products stay within 31 bits

// Frames between two steps of a volume ramp, by ramp-rate bits 7..6.
inline constexpr std::array<uint16_t, 4> RAMP_PERIOD_FRAMES = {1, 8, 64, 512};
inline constexpr uint8_t RAMP_INCREMENT_MASK = 0x3F;

constexpr uint16_t RampPeriod(uint8_t rampRate) {
    return RAMP_PERIOD_FRAMES[rampRate >> 6];
}
// The periods are powers of two: 2 to this.
constexpr uint32_t RampPeriodShift(uint8_t rampRate) {
    return 3 * (rampRate >> 6);
}
static_assert(RampPeriod(0x00) == 1u << RampPeriodShift(0x00));
static_assert(RampPeriod(0x40) == 1u << RampPeriodShift(0x40));
static_assert(RampPeriod(0x80) == 1u << RampPeriodShift(0x80));
static_assert(RampPeriod(0xC0) == 1u << RampPeriodShift(0xC0));

}  // namespace machine::gf1
