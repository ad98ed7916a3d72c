// The channel level meter: each channel's sample stepped through in software at 4000 steps a
// second, at the pitch it sounds, and its peak-to-peak swing over the tick.
#include <algorithm>

#include "engine/engine.h"
#include "engine/tick_steps.h"

namespace zirk {

namespace {
constexpr uint32_t METER_STEPS_PER_SECOND = 4000;
// 8363 Hz * 1712 / 4000 * 256: the step in 1/256 byte of a C-2 speed of 8363 Hz, over the
// sounding period. The channel's own C-2 speed is not used.
constexpr uint32_t STEP_NUMERATOR = 916360;
constexpr int SILENCE = 128;

// Tempos 1 and 2 give a tick rate below 1 a second; the meter then covers the tick's first second.
uint32_t StepsPerTick() {
    const uint32_t ticksPerSecond = std::max<uint32_t>(50u * player.tempo / 125, 1);
    return METER_STEPS_PER_SECOND / ticksPerSecond;
}

// Positions count from sampleData + sampleOffset while the loop and the length count from the
// sample's start, so the end, and the loop start after a wrap, may lie past the data. Reading
// stops at the data's end: a position beyond it is the end of the sample, and a loop whose start
// lies beyond it ends there too.
uint8_t MeterChannel(Channel& ch, uint32_t steps) {
    const uint32_t step =
        ch.outputPeriod > 0 ? STEP_NUMERATOR / static_cast<uint32_t>(ch.outputPeriod) : 0;
    const bool loops = ch.loopLength > 0;
    const uint64_t nominalEnd = loops ? uint64_t{ch.loopStart} + ch.loopLength : ch.sampleLength;
    const uint64_t dataLeft = ch.sampleData != nullptr && ch.sampleOffset < ch.sampleLength
                                  ? ch.sampleLength - ch.sampleOffset
                                  : 0;
    const uint64_t end = std::min(nominalEnd, dataLeft);
    const int8_t* base = ch.sampleData + (dataLeft > 0 ? ch.sampleOffset : 0);

    uint64_t pos = ch.meterPos;
    uint64_t acc = pos * 256;
    int high = 0;
    int low = 255;
    for (uint32_t i = 0; i < steps; ++i) {
        if (pos >= end && loops && ch.loopStart < end) {
            pos = ch.loopStart;
            acc = pos * 256;
        }
        if (pos >= end) {
            high = std::max(high, SILENCE);
            low = std::min(low, SILENCE);
            break;
        }
        const int s = base[pos] + 128;
        const int v = (s * ch.volume) >> 6;
        high = std::max(high, v);
        low = std::min(low, v);
        acc += step;
        pos = acc >> 8;
    }
    ch.meterPos = static_cast<uint32_t>(pos);
    return static_cast<uint8_t>(high > low ? std::min((high - low) / 4, 63) : 0);
}
}  // namespace

void UpdateLevels() {
    const uint32_t steps = StepsPerTick();
    for (uint16_t i = 0; i < player.channelCount; ++i) {
        Channel& ch = *player.channels[i];
        ch.level = MeterChannel(ch, steps);
    }
}

}  // namespace zirk
