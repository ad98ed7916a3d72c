// Turning a channel's frequency, volume and pan into GF1 voice register values.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/player.h"
#include "gus/volume_table.h"

namespace zirk {

// From this frequency on the control word would no longer fit its register at 19293 Hz.
inline constexpr uint32_t MAX_VOICE_FREQUENCY = 1234631;
inline constexpr uint32_t MAX_CHANNEL_VOLUME = 64;
// Polls of a ramp-down before a new note; far beyond the longest ramp, so only a card that never
// reports the end meets it.
inline constexpr uint32_t MAX_RAMP_POLLS = 100000;

// The frequency control word: the voice's step per output frame in 1/1024 samples, bit 0 clear.
constexpr uint16_t FrequencyControl(uint32_t frequency, int32_t period, uint32_t outputFrequency) {
    if (frequency >= MAX_VOICE_FREQUENCY || period == 0 || outputFrequency == 0) return 0;
    return static_cast<uint16_t>(((frequency * 512 + outputFrequency / 2) / outputFrequency) * 2);
}

// The volume table index. A volume above 64 plays as 64 and a master volume above 100 as 100,
// so the index stays inside the table.
constexpr uint32_t VolumeIndex(uint32_t masterVolume, uint32_t volume) {
    return std::min(masterVolume, uint32_t{MAX_MASTER_VOLUME}) *
           std::min(volume, MAX_CHANNEL_VOLUME) / MAX_MASTER_VOLUME;
}

constexpr uint8_t PanRegister(uint8_t pan) {
    return pan >> 4;
}

// A sound-memory address as the high and low halves of a voice's location registers.
struct VoiceAddress {
    uint16_t high;
    uint16_t low;
};
// 16-bit voices address words within their 256 KB bank.
constexpr VoiceAddress AddressForm(uint32_t address, bool sixteenBit) {
    address &= 0xFFFFF;
    if (sixteenBit) address = (address & 0xC0000) | ((address & 0x3FFFF) >> 1);
    return {static_cast<uint16_t>(address >> 7), static_cast<uint16_t>(address << 9)};
}

// On the selected voice: stops any running ramp and moves the volume toward `target`. True when
// a ramp was started, false when the volume was already there and was set exactly.
bool RampVolume(uint16_t target);
// True when the selected voice has stopped or its volume ramp has ended.
bool IsRampDone();

}  // namespace zirk
