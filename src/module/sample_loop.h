// Loop repair: after loading, every loop lies inside its sample (start + length <= sample length).
#pragma once

#include <cstdint>

namespace zirk {

struct SampleLoop {
    uint32_t start;
    uint32_t length;  // 0 = the sample does not loop
    friend bool operator==(const SampleLoop&, const SampleLoop&) = default;
};

// MOD, in bytes and in this order: a loop shorter than 4 bytes is no loop, a start past the end
// becomes 0, a loop running past the end is cut at the end. A loop left with no length is no
// loop, with start 0.
SampleLoop RepairModLoop(uint32_t length, uint32_t loopStart, uint32_t loopLength);

// S3M: no loop unless the loop flag is set; an end before the start drops the loop; then a start
// past the end becomes 0 and a loop running past the end is cut at the end.
SampleLoop RepairS3mLoop(uint32_t length, uint32_t loopStart, uint32_t loopEnd, bool looped);

}  // namespace zirk
