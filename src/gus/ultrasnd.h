// The card's description in the ULTRASND environment variable: "port,dma,dma,irq,midi-irq".
#pragma once

#include <cstdint>

namespace zirk {

struct UltrasndSettings {
    uint16_t basePort;
    uint16_t playbackDma;
    uint16_t recordDma;
    uint16_t gf1Irq;
    uint16_t midiIrq;
};

// The GF1 interrupt line indexes the 16 lines of the interrupt controller pair.
inline constexpr uint16_t MAX_IRQ_LINE = 15;

// True when all five fields convert (text after the fifth is ignored) and the GF1 line is one the
// interrupt controllers have. Each value is taken as a 16-bit number.
bool ParseUltrasnd(const char* text, UltrasndSettings& settings);

}  // namespace zirk
