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
//
// The volume is the same for every step of a tick and scaling by it never reverses an order, so
// the swing is taken over the raw bytes and scaled once; the steps go in stretches that cannot
// reach the end, which leaves the inner loop a load, a compare pair and an add.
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
    const auto scaled = [&ch](int byte) { return ((byte + 128) * ch.volume) >> 6; };

    uint64_t pos = ch.meterPos;
    uint64_t acc = pos * 256;
    int high = 0;
    int low = 255;
    for (uint32_t done = 0; done < steps;) {
        if (pos >= end && loops && ch.loopStart < end) {
            pos = ch.loopStart;
            acc = pos * 256;
        }
        if (pos >= end) {
            high = std::max(high, SILENCE);
            low = std::min(low, SILENCE);
            break;
        }
        // Steps that read before the position reaches the end.
        uint64_t run = steps - done;
        if (step > 0) run = std::min<uint64_t>(run, (end * 256 - acc + step - 1) / step);
        int byteHigh = -128;
        int byteLow = 127;
        for (uint64_t i = 0; i < run; ++i) {
            const int byte = base[acc >> 8];
            byteHigh = std::max(byteHigh, byte);
            byteLow = std::min(byteLow, byte);
            acc += step;
        }
        high = std::max(high, scaled(byteHigh));
        low = std::min(low, scaled(byteLow));
        pos = acc >> 8;
        done += static_cast<uint32_t>(run);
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
