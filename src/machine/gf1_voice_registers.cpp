/*
 * Turns a register write into a change of one voice's fields, the state playback then steps from.
 * A 20.9 address arrives as two halves that may come in either order; between the two writes it
 * mixes old and new bits. Ramp rate and ramp control writes also adjust the countdown to the next
 * ramp step.
 */
#include "machine/gf1_voice_registers.h"

#include "machine/gf1_volume.h"

namespace machine::gf1 {
namespace {

using namespace hw::gf1;

constexpr uint8_t PENDING_AND_ENABLE = VOICE_IRQ_PENDING | VOICE_IRQ_ENABLE;
static_assert(PENDING_AND_ENABLE == (RAMP_IRQ_PENDING | RAMP_IRQ_ENABLE));

using namespace voice_registers;

// The high register holds address bits 19..7, the low one bits 6..0 and the fraction.
uint32_t WithHigh(uint32_t address, uint16_t data) {
    // The mask keeps the result within 29 bits. Address 0x12345 is 0x2468A00 in 20.9: high word
    // 0x0246, low word 0x8A00.
    return (address & 0xFFFF) | (uint32_t{data & HIGH_ADDRESS_MASK} << 16);
}
// `lowMask` sets the fraction bits kept: four for start and end, all nine for the position.
uint32_t WithLow(uint32_t address, uint16_t data, uint32_t lowMask) {
    return (address & ~uint32_t{0xFFFF}) | (data & lowMask);
}

}  // namespace

void WriteVoiceRegister(Voice& voice, uint8_t reg, uint16_t data) {
    const uint8_t byte = static_cast<uint8_t>(data >> 8);
    switch (reg) {
        case REG_VOICE_CONTROL:
            // A write clears a pending IRQ, unless it sets pending and enable together.
            voice.control = byte & ~VOICE_IRQ_PENDING;
            if ((byte & PENDING_AND_ENABLE) == PENDING_AND_ENABLE)
                voice.control |= VOICE_IRQ_PENDING;
            break;
        case REG_FREQUENCY: voice.frequency = data & 0xFFFE; break;
        case REG_START_HIGH: voice.start = WithHigh(voice.start, data); break;
        case REG_START_LOW: voice.start = WithLow(voice.start, data, LOOP_ADDRESS_LOW_MASK); break;
        case REG_END_HIGH: voice.end = WithHigh(voice.end, data); break;
        case REG_END_LOW: voice.end = WithLow(voice.end, data, LOOP_ADDRESS_LOW_MASK); break;
        case REG_RAMP_RATE:
            voice.rampRate = byte;
            // A faster rate cuts a long wait short: 400 frames left becomes 8 for rate 0x40. A
            // slower rate leaves the current wait alone.
            if (voice.rampCountdown > RampPeriod(byte)) voice.rampCountdown = RampPeriod(byte);
            break;
        case REG_RAMP_START: voice.rampStart = byte; break;
        case REG_RAMP_END: voice.rampEnd = byte; break;
        // The low four bits are dropped, so they read back as zero.
        case REG_CURRENT_VOLUME: voice.volume = data >> 4; break;
        case REG_CURRENT_HIGH: voice.position = WithHigh(voice.position, data); break;
        case REG_CURRENT_LOW: voice.position = WithLow(voice.position, data, 0xFFFF); break;
        case REG_PAN: voice.pan = byte & 0x0F; break;
        case REG_RAMP_CONTROL:
            voice.rampControl = byte & ~RAMP_IRQ_PENDING;
            if ((byte & PENDING_AND_ENABLE) == PENDING_AND_ENABLE) {
                voice.rampControl |= RAMP_IRQ_PENDING;
            }
            // A ramp (re)started now takes its first step one full period later.
            if (voice.Ramping()) voice.rampCountdown = RampPeriod(voice.rampRate);
            break;
        default: break;
    }
}

}  // namespace machine::gf1
