// GF1 volume words for the 65 channel volumes: linear steps on the chip's logarithmic scale.
#pragma once

#include <array>
#include <cstdint>

namespace zirk {

inline constexpr uint32_t MAX_VOLUME_INDEX = 64;
// Linear amplitude, in units of 2^-16 of full scale, of each step above 0.
inline constexpr uint32_t VOLUME_STEP_AMPLITUDE = 896;

// The word (exponent << 12 | mantissa << 4) whose amplitude 2^e x (256 + m) / 256 is `amplitude`;
// exact for every multiple of VOLUME_STEP_AMPLITUDE up to 64 of them.
constexpr uint16_t Gf1VolumeForAmplitude(uint32_t amplitude) {
    uint32_t exponent = 0;
    while ((amplitude >> (exponent + 1)) != 0) ++exponent;
    const uint32_t mantissa = ((amplitude << 8) >> exponent) - 256;
    return static_cast<uint16_t>((exponent * 256 + mantissa) * 16);
}

// Entry 0 is the quietest word the driver uses, not zero amplitude: ramps never go below it.
inline constexpr std::array<uint16_t, MAX_VOLUME_INDEX + 1> volumeTable = {
    0x0400, 0x9C00, 0xAC00, 0xB500, 0xBC00, 0xC180, 0xC500, 0xC880, 0xCC00, 0xCF80, 0xD180,
    0xD340, 0xD500, 0xD6C0, 0xD880, 0xDA40, 0xDC00, 0xDDC0, 0xDF80, 0xE0A0, 0xE180, 0xE260,
    0xE340, 0xE420, 0xE500, 0xE5E0, 0xE6C0, 0xE7A0, 0xE880, 0xE960, 0xEA40, 0xEB20, 0xEC00,
    0xECE0, 0xEDC0, 0xEEA0, 0xEF80, 0xF030, 0xF0A0, 0xF110, 0xF180, 0xF1F0, 0xF260, 0xF2D0,
    0xF340, 0xF3B0, 0xF420, 0xF490, 0xF500, 0xF570, 0xF5E0, 0xF650, 0xF6C0, 0xF730, 0xF7A0,
    0xF810, 0xF880, 0xF8F0, 0xF960, 0xF9D0, 0xFA40, 0xFAB0, 0xFB20, 0xFB90, 0xFC00,
};

static_assert([] {
    for (uint32_t i = 1; i <= MAX_VOLUME_INDEX; ++i) {
        if (volumeTable[i] != Gf1VolumeForAmplitude(VOLUME_STEP_AMPLITUDE * i)) return false;
    }
    return volumeTable[0] == 0x0400;
}());

}  // namespace zirk
