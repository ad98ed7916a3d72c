#include "module/sample_loop.h"

namespace zirk {
namespace {

SampleLoop KeepInside(uint32_t length, uint32_t loopStart, uint32_t loopLength) {
    if (loopStart > length) loopStart = 0;
    if (loopLength > length - loopStart) loopLength = length - loopStart;
    // A loop with nothing left in it is no loop.
    if (loopLength == 0) return {0, 0};
    return {loopStart, loopLength};
}

}  // namespace

SampleLoop RepairModLoop(uint32_t length, uint32_t loopStart, uint32_t loopLength) {
    // ProTracker stores "no loop" as a loop of one word.
    if (loopLength < 4) return {0, 0};
    return KeepInside(length, loopStart, loopLength);
}

SampleLoop RepairS3mLoop(uint32_t length, uint32_t loopStart, uint32_t loopEnd, bool looped) {
    if (!looped || loopEnd < loopStart) return {0, 0};
    return KeepInside(length, loopStart, loopEnd - loopStart);
}

}  // namespace zirk
