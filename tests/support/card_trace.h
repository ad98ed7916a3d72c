// What a port trace shows of the GF1: the register writes, each with the voice selected then.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "machine/io_bus.h"

namespace zirk::testkit {

// The card's base port in ULTRASND=220,...
inline constexpr uint16_t DEFAULT_CARD_PORT = 0x220;

// One GF1 register write as the card saw it: the voice selected at the time, the register and
// the value (8 bits through the data high port, 16 through data low).
struct RegisterWrite {
    int voice;
    uint8_t reg;
    uint16_t value;
    bool wide;
    bool operator==(const RegisterWrite&) const = default;
};

inline void PrintTo(const RegisterWrite& w, std::ostream* os) {
    *os << "voice " << w.voice << " reg " << std::hex << int(w.reg) << (w.wide ? " <-w " : " <- ")
        << w.value << std::dec;
}

inline std::vector<RegisterWrite> RegisterWrites(const std::vector<machine::PortAccess>& trace,
                                                 uint16_t base = DEFAULT_CARD_PORT) {
    std::vector<RegisterWrite> writes;
    int voice = -1;
    int reg = -1;
    for (const machine::PortAccess& a : trace) {
        const bool write8 = a.kind == machine::PortAccess::WRITE8;
        const bool write16 = a.kind == machine::PortAccess::WRITE16;
        if (write8 && a.port == base + 0x102) voice = a.value;
        if (write8 && a.port == base + 0x103) reg = a.value;
        if (write8 && a.port == base + 0x105 && reg >= 0) {
            writes.push_back({voice, static_cast<uint8_t>(reg), a.value, false});
        }
        if (write16 && a.port == base + 0x104 && reg >= 0) {
            writes.push_back({voice, static_cast<uint8_t>(reg), a.value, true});
        }
    }
    return writes;
}

inline std::vector<RegisterWrite> WritesTo(const std::vector<RegisterWrite>& writes, uint8_t reg,
                                           int voice = -2) {
    std::vector<RegisterWrite> found;
    for (const RegisterWrite& w : writes) {
        if (w.reg == reg && (voice == -2 || w.voice == voice)) found.push_back(w);
    }
    return found;
}

}  // namespace zirk::testkit
