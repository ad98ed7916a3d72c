// The GF1 register access protocol: select a register, then move its data through the data ports.
// Every access goes through the port services, so it reaches whatever card answers at basePort.
#pragma once

#include <cstdint>

#include "gus/card.h"
#include "hw/gf1.h"
#include "platform/ports.h"

namespace zirk {

// Reads of the mix control port between steps that the GF1 needs time for.
inline constexpr int RESET_DELAY_READS = 12;
inline constexpr int VOICE_DELAY_READS = 6;

inline void Gf1Write8(uint8_t reg, uint8_t value) {
    platform::Outp(gusCard.registerSelectPort, reg);
    platform::Outp(gusCard.dataHighPort, value);
}

inline void Gf1Write16(uint8_t reg, uint16_t value) {
    platform::Outp(gusCard.registerSelectPort, reg);
    platform::Outpw(gusCard.dataLowPort, value);
}

// `readNumber` is the register's read number (a voice register's write number + 0x80).
inline uint8_t Gf1Read8(uint8_t readNumber) {
    platform::Outp(gusCard.registerSelectPort, readNumber);
    return platform::Inp(gusCard.dataHighPort);
}

inline uint16_t Gf1Read16(uint8_t readNumber) {
    platform::Outp(gusCard.registerSelectPort, readNumber);
    return platform::Inpw(gusCard.dataLowPort);
}

// Voice registers act on the voice selected last.
inline void SelectVoice(uint8_t voice) {
    platform::Outp(gusCard.voiceSelectPort, voice);
}

inline void Delay(int reads) {
    for (int i = 0; i < reads; ++i) {
        static_cast<void>(platform::Inp(gusCard.basePort + hw::gf1::PORT_MIX_CONTROL));
    }
}

}  // namespace zirk
