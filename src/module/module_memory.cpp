/*
 * Creates and frees the heap records attached to a Module. Allocation uses nothrow new, so a
 * loader can turn a null result into its own error, and each record goes back through its matching
 * release function.
 */
#include "module/module_memory.h"

#include <algorithm>
#include <new>

namespace zirk {

Instrument* AllocateInstrument() {
    return new (std::nothrow) Instrument{};
}

Sample* AllocateSample() {
    return new (std::nothrow) Sample{};
}

int8_t* AllocateSampleData(uint32_t length) {
    // The bytes start uninitialised, so the caller has to fill the whole length.
    return new (std::nothrow) int8_t[length];
}

PatternCell* AllocatePattern(uint16_t rowStride) {
    size_t count = static_cast<size_t>(ROWS_PER_PATTERN) * rowStride;
    PatternCell* cells = new (std::nothrow) PatternCell[count];
    if (cells != nullptr) std::fill(cells, cells + count, EMPTY_CELL);
    return cells;
}

void ReleaseInstrument(Instrument* instrument) {
    if (instrument == nullptr) return;
    // An instrument owns its samples and their data; data is still null after a load that stopped
    // early, which delete[] accepts.
    for (Sample*& sample : instrument->samples) {
        if (sample == nullptr) continue;
        delete[] sample->data;
        delete sample;
        sample = nullptr;
    }
    delete instrument;
}

void ReleasePattern(PatternCell* cells) {
    delete[] cells;
}

}  // namespace zirk
