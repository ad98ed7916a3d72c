// The voice registers 0x00..0x0D as the program writes and reads them (read number = write
// number + 80h). 16-bit registers use the whole data word, 8-bit ones its high byte.
#pragma once

#include <cstdint>

#include "machine/gf1_voice.h"

namespace machine::gf1 {

inline bool IsVoiceRegister(uint8_t reg) {
    return reg <= hw::gf1::REG_RAMP_CONTROL;
}
void WriteVoiceRegister(Voice& voice, uint8_t reg, uint16_t data);

namespace voice_registers {

inline constexpr uint32_t HIGH_ADDRESS_MASK = 0x1FFF;  // address bits 19..7

// The high register holds address bits 19..7, the low one bits 6..0 and the fraction.
inline uint16_t High(uint32_t address) {
    return static_cast<uint16_t>((address >> 16) & HIGH_ADDRESS_MASK);
}
inline uint16_t Low(uint32_t address) {
    return static_cast<uint16_t>(address & 0xFFFF);
}
inline uint16_t Byte(uint8_t value) {
    return static_cast<uint16_t>(value << 8);
}

}  // namespace voice_registers

// The two control registers as read, their IRQ-pending bits among them.
inline uint8_t ControlByte(const Voice& voice) {
    return voice.control;
}
inline uint8_t RampControlByte(const Voice& voice) {
    return voice.rampControl;
}

// `reg` is the write number; the result carries an 8-bit register in its high byte. Always
// inline: drivers poll some of these (ramp and voice control, volume) in tight loops, and with the
// register known the switch folds away.
[[gnu::always_inline]] inline uint16_t ReadVoiceRegister(const Voice& voice, uint8_t reg) {
    using namespace hw::gf1;
    using namespace voice_registers;
    switch (reg) {
        case REG_VOICE_CONTROL: return Byte(ControlByte(voice));
        case REG_FREQUENCY: return voice.frequency;
        case REG_START_HIGH: return High(voice.start);
        case REG_START_LOW: return Low(voice.start);
        case REG_END_HIGH: return High(voice.end);
        case REG_END_LOW: return Low(voice.end);
        case REG_RAMP_RATE: return Byte(voice.rampRate);
        case REG_RAMP_START: return Byte(voice.rampStart);
        case REG_RAMP_END: return Byte(voice.rampEnd);
        case REG_CURRENT_VOLUME: return static_cast<uint16_t>(voice.volume << 4);
        case REG_CURRENT_HIGH: return High(voice.position);
        case REG_CURRENT_LOW: return Low(voice.position);
        case REG_PAN: return Byte(voice.pan);
        case REG_RAMP_CONTROL: return Byte(RampControlByte(voice));
        default: return 0;
    }
}

}  // namespace machine::gf1
