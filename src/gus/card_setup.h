// Card detection, reset and the output rate of the GF1 for each number of active voices.
#pragma once

#include <array>
#include <cstdint>

#include "hw/gf1.h"

namespace zirk {

// Output rate in Hz for 14..32 active voices; index = voices - 14.
inline constexpr std::array<uint32_t, 19> outputFrequencyTable = {
    44100, 41160, 38587, 36317, 34300, 32494, 30870, 29400, 28063, 26843,
    25725, 24696, 23746, 22866, 22050, 21289, 20580, 19916, 19293};
static_assert(outputFrequencyTable.size() == hw::gf1::MAX_VOICES - hw::gf1::MIN_ACTIVE_VOICES + 1);
static_assert([] {
    for (uint32_t i = 0; i < outputFrequencyTable.size(); ++i) {
        if (outputFrequencyTable[i] !=
            hw::gf1::OUTPUT_RATE_NUMERATOR / (i + hw::gf1::MIN_ACTIVE_VOICES)) {
            return false;
        }
    }
    return true;
}());

// One voice per channel, but never fewer than the GF1's 14 nor more than its 32.
constexpr uint32_t VoiceCountForChannels(uint32_t channelCount) {
    if (channelCount < hw::gf1::MIN_ACTIVE_VOICES) return hw::gf1::MIN_ACTIVE_VOICES;
    if (channelCount > hw::gf1::MAX_VOICES) return hw::gf1::MAX_VOICES;
    return channelCount;
}

constexpr uint32_t OutputFrequencyForVoices(uint32_t voiceCount) {
    return outputFrequencyTable[VoiceCountForChannels(voiceCount) - hw::gf1::MIN_ACTIVE_VOICES];
}

// Sets the port fields and irq, and sizes sound memory bank by bank. False when no card answers.
bool GusProbe(uint16_t basePort, uint16_t irq);
// A reset pulse: afterwards the chip runs with the DAC and the master interrupt off.
void GusReset();

}  // namespace zirk
