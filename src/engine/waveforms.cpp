#include "engine/waveforms.h"

#include "hw/pic.h"
#include "platform/ports.h"

namespace zirk {

uint8_t WaveValue(uint8_t position, uint8_t waveform) {
    const uint8_t k = (position >> 2) & 31;
    switch (static_cast<WaveShape>(waveform & 3)) {
        case WAVE_SINE: return waveTable[k];
        case WAVE_RAMP:
            return position > 128 ? static_cast<uint8_t>(255 - k * 8) : static_cast<uint8_t>(k * 8);
        case WAVE_SQUARE: return 255;
        // Any cheap byte that changes from tick to tick will do: the PC timer's counter.
        case WAVE_RANDOM: return platform::Inp(hw::pic::PIT_COUNTER0);
    }
    return 0;
}

}  // namespace zirk
