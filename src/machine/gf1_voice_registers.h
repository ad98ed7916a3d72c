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
// `reg` is the write number; the result carries an 8-bit register in its high byte.
uint16_t ReadVoiceRegister(const Voice& voice, uint8_t reg);

}  // namespace machine::gf1
