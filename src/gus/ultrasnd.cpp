#include "gus/ultrasnd.h"

#include <cstdio>

namespace zirk {

bool ParseUltrasnd(const char* text, UltrasndSettings& settings) {
    unsigned port = 0, playbackDma = 0, recordDma = 0, gf1Irq = 0, midiIrq = 0;
    if (text == nullptr || std::sscanf(text, "%x,%u,%u,%u,%u", &port, &playbackDma, &recordDma,
                                       &gf1Irq, &midiIrq) != 5) {
        return false;
    }
    settings = {static_cast<uint16_t>(port), static_cast<uint16_t>(playbackDma),
                static_cast<uint16_t>(recordDma), static_cast<uint16_t>(gf1Irq),
                static_cast<uint16_t>(midiIrq)};
    // A line beyond the controller pair has no vector, mask bit or end-of-interrupt command.
    return settings.gf1Irq <= MAX_IRQ_LINE;
}

}  // namespace zirk
