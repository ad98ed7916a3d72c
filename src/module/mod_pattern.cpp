// Raw MOD cells into PatternCells.
#include <algorithm>

#include "module/mod_loader.h"

namespace zirk {

void ConvertModPattern(PatternCell* cells, const uint8_t* raw, uint16_t channels,
                       std::span<const ModSampleHeader> headers) {
    const size_t count = static_cast<size_t>(ROWS_PER_PATTERN) * channels;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* b = raw + i * MOD_CELL_SIZE;
        PatternCell& cell = cells[i];
        cell.period = static_cast<uint16_t>((((b[0] & 0x0F) << 8) | b[1]) * 4);
        const unsigned sampleNumber = (b[0] & 0xF0) | (b[2] >> 4);
        // Only slots with a header are instruments; a damaged file naming any other slot gets
        // no instrument, so the cell's note replays the channel's current sample.
        if (sampleNumber == 0 || sampleNumber > headers.size()) {
            cell.instrument = NO_INSTRUMENT;
            cell.volume = NO_VOLUME;
        } else {
            cell.instrument = static_cast<uint8_t>(sampleNumber - 1);
            cell.volume = std::min<uint8_t>(headers[sampleNumber - 1].Volume(), 64);
        }
        const MappedEffect mapped = MapModEffect(b[2] & 0x0F, b[3]);
        cell.effect = mapped.effect;
        cell.param = mapped.param;
    }
}

}  // namespace zirk
