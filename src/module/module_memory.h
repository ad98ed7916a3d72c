// Allocation of the records a loader attaches to a Module. Each returns null when memory runs
// out; records come zero-filled, pattern blocks filled with empty cells.
#pragma once

#include <cstdint>

#include "module/model.h"

namespace zirk {

Instrument* AllocateInstrument();
Sample* AllocateSample();
int8_t* AllocateSampleData(uint32_t length);
PatternCell* AllocatePattern(uint16_t rowStride);

void ReleaseInstrument(Instrument* instrument);
void ReleasePattern(PatternCell* cells);

}  // namespace zirk
