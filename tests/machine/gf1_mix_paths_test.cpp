// The voice mix takes a quicker path for runs whose addresses cannot wrap: 8-bit runs below the
// last byte, 16-bit runs inside one half of a bank. Runs placed on and across every one of those
// edges, forward and backward, at odd lengths and large steps, must give exactly the samples the
// frame-by-frame interpolation gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hw/gf1.h"
#include "machine/gf1_voice.h"
#include "machine/gf1_volume.h"

namespace machine::gf1 {
namespace {

namespace reg = hw::gf1;

struct RunCase {
    const char* name;
    bool wide;
    bool backward;
    uint32_t address;  // where the run starts (a 16-bit voice's address, not a byte address)
    uint32_t fraction;
    uint16_t fc;
    uint32_t frames;
    uint8_t pan;
};

// Sound memory of noise, so that every wrong neighbour or weight shows.
std::vector<uint8_t> NoiseMemory() {
    std::vector<uint8_t> memory(reg::DRAM_MAX_BYTES);
    uint32_t x = 12345;
    for (uint8_t& byte : memory) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(x >> 16);
    }
    return memory;
}

// A voice that never meets a boundary: no loop, rollover on, and start/end placed so that the
// voice is already past them in its direction.
Voice Unbounded(const RunCase& c) {
    Voice voice;
    voice.control = static_cast<uint8_t>((c.wide ? reg::VOICE_16BIT : 0) |
                                         (c.backward ? reg::VOICE_BACKWARD : 0));
    voice.rampControl = STOPPED_BITS | reg::RAMP_ROLLOVER;
    voice.frequency = c.fc;
    voice.position = (c.address << FRACTION_BITS) | c.fraction;
    voice.start = c.backward ? 0xFFFFFFFFu : 0;
    voice.end = 0;
    voice.volume = 0xF00;
    voice.pan = c.pan;
    return voice;
}

class Gf1MixPathsTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(Gf1MixPathsTest, MatchesTheFrameByFrameInterpolation) {
    static const std::vector<uint8_t> memory = NoiseMemory();
    const RunCase& c = GetParam();
    Voice voice = Unbounded(c);

    std::vector<int32_t> left(c.frames, 0);
    std::vector<int32_t> right(c.frames, 0);
    EXPECT_EQ(RunVoice(voice, memory.data(), c.frames, left.data(), right.data()), 0);

    const int32_t step = c.fc >> 1;
    const int32_t gainLeft = VoiceGain(0xF00, PAN_LEFT[c.pan]);
    const int32_t gainRight = VoiceGain(0xF00, PAN_RIGHT[c.pan]);
    uint32_t position = (c.address << FRACTION_BITS) | c.fraction;
    for (uint32_t i = 0; i < c.frames; ++i) {
        const int32_t sample = SampleAt(memory.data(), position, c.wide);
        ASSERT_EQ(left[i], (sample * gainLeft) >> GAIN_BITS) << "frame " << i;
        ASSERT_EQ(right[i], (sample * gainRight) >> GAIN_BITS) << "frame " << i;
        position = c.backward ? position - step : position + step;
    }
    EXPECT_EQ(voice.position, position & POSITION_MASK);
}

constexpr uint16_t FC_ONE = 1024;  // one sample per frame

INSTANTIATE_TEST_SUITE_P(
    Edges, Gf1MixPathsTest,
    ::testing::Values(
        RunCase{"Bytes_Inside", false, false, 0x1000, 0x123, 777, 300, 3},
        RunCase{"Bytes_BackwardInside", false, true, 0x8000, 0x0FF, 1500, 259, 12},
        RunCase{"Bytes_OntoTheLastByte", false, false, 0xFFF00, 0x1FF, FC_ONE, 256, 7},
        RunCase{"Bytes_AcrossTheTop", false, false, 0xFFFF0, 0x040, 3 * FC_ONE, 41, 7},
        RunCase{"Bytes_BackwardBelowZero", false, true, 0x20, 0x100, FC_ONE + 5, 70, 0},
        RunCase{"Bytes_HugeStep", false, false, 0x400, 0x001, 0xFFFF, 200, 15},
        RunCase{"Bytes_Standing", false, false, 0x5000, 0x155, 1, 19, 9},
        RunCase{"Bytes_OneFrame", false, false, 0x5000, 0x155, 999, 1, 5},
        RunCase{"Words_Inside", true, false, 0x41000, 0x0AA, 613, 300, 4},
        RunCase{"Words_BackwardInside", true, true, 0x9000, 0x1FE, 2047, 263, 11},
        RunCase{"Words_UpToTheHalfBank", true, false, 0x1FF00, 0x000, FC_ONE, 255, 7},
        RunCase{"Words_AcrossTheHalfBank", true, false, 0x1FFF0, 0x111, FC_ONE, 40, 7},
        RunCase{"Words_AcrossABank", true, false, 0x3FFF8, 0x080, 2 * FC_ONE, 33, 2},
        RunCase{"Words_BackwardAcrossTheHalfBank", true, true, 0x60008, 0x0F0, FC_ONE, 30, 13},
        RunCase{"Words_AcrossTheTop", true, false, 0xFFFF0, 0x1FF, FC_ONE + 77, 50, 8},
        RunCase{"Words_BackwardBelowZero", true, true, 0x10, 0x000, FC_ONE, 45, 1},
        RunCase{"Words_HugeStep", true, false, 0x80000, 0x0C0, 0xFFFF, 150, 14}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// However a stretch of frames is split into runs, a voice plays it the same: one call for all of
// it (ramp steps taken inside long runs) against one call a frame (every step at a run's end).
struct RampCase {
    const char* name;
    uint8_t control;      // voice mode
    uint8_t rampControl;  // ramp mode
    uint8_t rampRate;
    uint16_t volume;
    uint8_t low;  // ramp bounds, bits 11..4
    uint8_t high;
    uint32_t frames;
    bool audible;
};

class Gf1RampRunsTest : public ::testing::TestWithParam<RampCase> {};

bool SameState(const Voice& a, const Voice& b) {
    return a.control == b.control && a.position == b.position && a.volume == b.volume &&
           a.rampControl == b.rampControl && a.rampCountdown == b.rampCountdown;
}

// Plays `frames` frames of `voice` in one call and, from the same start, one call a frame; the
// two must agree on the output, the interrupts raised and where the voice ends.
void ExpectOneCallPlaysAsFrameByFrame(const Voice& voice, const std::vector<uint8_t>& memory,
                                      uint32_t frames, bool audible) {
    Voice whole = voice;
    Voice stepped = voice;
    std::vector<int32_t> left(frames, 0), right(frames, 0);
    std::vector<int32_t> left1(frames, 0), right1(frames, 0);
    const IrqBits raised = RunVoice(whole, memory.data(), frames, audible ? left.data() : nullptr,
                                    audible ? right.data() : nullptr);
    IrqBits raised1 = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        raised1 |= audible ? RunVoice(stepped, memory.data(), 1, &left1[i], &right1[i])
                           : RunVoice(stepped, memory.data(), 1, nullptr, nullptr);
    }
    EXPECT_EQ(raised, raised1);
    EXPECT_TRUE(SameState(whole, stepped));
    EXPECT_EQ(left, left1);
    EXPECT_EQ(right, right1);
}

TEST_P(Gf1RampRunsTest, OneLongRunPlaysAsFrameByFrame) {
    static const std::vector<uint8_t> memory = NoiseMemory();
    const RampCase& c = GetParam();
    Voice voice;
    voice.control = c.control;
    voice.rampControl = c.rampControl;
    voice.rampRate = c.rampRate;
    voice.rampStart = c.low;
    voice.rampEnd = c.high;
    voice.volume = c.volume;
    voice.frequency = 1500;
    voice.start = 0x2000 << FRACTION_BITS;
    voice.end = 0x2400 << FRACTION_BITS;
    voice.position = 0x2100 << FRACTION_BITS;
    voice.pan = 4;
    ExpectOneCallPlaysAsFrameByFrame(voice, memory, c.frames, c.audible);
}

constexpr uint8_t LOOPING = reg::VOICE_LOOP;
constexpr uint8_t RAMP_UP = 0;
constexpr uint8_t RAMP_DOWN = reg::RAMP_DECREASING;

INSTANTIATE_TEST_SUITE_P(
    Ramps, Gf1RampRunsTest,
    ::testing::Values(
        RampCase{"UpEveryFrame", LOOPING, RAMP_UP, 0x01, 0x400, 0x40, 0xF0, 900, true},
        RampCase{"DownEveryFrameToAStop", LOOPING, RAMP_DOWN, 0x05, 0xE00, 0x20, 0xF0, 900, true},
        RampCase{"UpEvery8ToTheBound", LOOPING | reg::VOICE_16BIT, RAMP_UP, 0x40 | 0x13, 0x100,
                 0x10, 0x90, 1200, true},
        RampCase{"DownEvery64", LOOPING, RAMP_DOWN, 0x80 | 0x21, 0xFF0, 0x10, 0xFF, 3000, true},
        RampCase{"Every512", LOOPING | reg::VOICE_BACKWARD, RAMP_UP, 0xC0 | 0x3F, 0x200, 0x10, 0xFF,
                 5000, true},
        RampCase{"LoopingRampWithInterrupts", LOOPING | reg::VOICE_BIDIRECTIONAL,
                 reg::RAMP_LOOP | reg::RAMP_IRQ_ENABLE, 0x0A, 0x500, 0x40, 0x80, 1000, true},
        RampCase{"BidirectionalRamp", reg::VOICE_IRQ_ENABLE | LOOPING,
                 reg::RAMP_LOOP | reg::RAMP_BIDIRECTIONAL | RAMP_DOWN, 0x07, 0x900, 0x30, 0xA0,
                 1500, true},
        // The driver's slides: a step every frame, 63 at a time, over a few dozen frames.
        RampCase{"SlideUp", LOOPING, RAMP_UP, 0x3F, 0x040, 0x04, 0xFC, 300, true},
        RampCase{"SlideDown16Bit", LOOPING | reg::VOICE_16BIT, RAMP_DOWN, 0x3F, 0xFC0, 0x04, 0xFC,
                 300, true},
        RampCase{"SlideDownBackward", LOOPING | reg::VOICE_BACKWARD, RAMP_DOWN, 0x3F, 0xFC0, 0x04,
                 0xFC, 300, true},
        RampCase{"ZeroIncrement", LOOPING, RAMP_UP, 0x00, 0x800, 0x10, 0xF0, 400, true},
        RampCase{"StartsAtItsBound", LOOPING, RAMP_UP, 0x04, 0xF00, 0x10, 0xF0, 300, true},
        RampCase{"OneShotSampleEndsWhileRamping", 0, RAMP_UP, 0x02, 0x300, 0x10, 0xF0, 1500, true},
        RampCase{"Silent", LOOPING, RAMP_DOWN, 0x03, 0xD00, 0x10, 0xF0, 1000, false},
        RampCase{"StoppedVoiceRamps", STOPPED_BITS, RAMP_UP, 0x41, 0x100, 0x10, 0xF0, 1000, true}),
    [](const ::testing::TestParamInfo<RampCase>& info) { return std::string(info.param.name); });

// Short forward loops played over many passes in one call are mixed over a repeated copy of the
// loop when the byte after the end repeats the first: one call for the whole stretch must give
// what one call a frame gives (every pass crossed at a run's end), whether the fix-up byte is
// there or not, with interrupts, ramps, fractional loop ends and steps too large for the copy.
struct LoopCase {
    const char* name;
    uint32_t loopBytes;
    bool fixUp;              // the byte after the end repeats the loop's first
    uint32_t startFraction;  // of the loop start and end (a multiple of 32)
    uint32_t into;           // where the voice starts, in 20.9 from the loop start
    uint16_t fc;
    uint32_t frames;
    uint8_t control;  // on top of the loop bit
    uint8_t rampControl;
    uint16_t volume;
    uint8_t pan;
    bool audible;
};

class Gf1ShortLoopsTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(Gf1ShortLoopsTest, ManyPassesInOneCallPlayAsFrameByFrame) {
    const LoopCase& c = GetParam();
    std::vector<uint8_t> memory = NoiseMemory();
    constexpr uint32_t LOOP = 0x30000;
    if (c.fixUp) memory[LOOP + c.loopBytes] = memory[LOOP];
    Voice voice;
    voice.control = static_cast<uint8_t>(reg::VOICE_LOOP | c.control);
    voice.rampControl = c.rampControl;
    voice.rampRate = 0xC2;  // a step every 512 frames
    voice.rampStart = 0x10;
    voice.rampEnd = 0xF0;
    voice.volume = c.volume;
    voice.frequency = c.fc;
    voice.start = (LOOP << FRACTION_BITS) | c.startFraction;
    voice.end = ((LOOP + c.loopBytes) << FRACTION_BITS) | c.startFraction;
    voice.position = voice.start + c.into;
    voice.pan = c.pan;
    ExpectOneCallPlaysAsFrameByFrame(voice, memory, c.frames, c.audible);
}

constexpr uint8_t STEADY = STOPPED_BITS;  // ramp stopped

INSTANTIATE_TEST_SUITE_P(
    Loops, Gf1ShortLoopsTest,
    ::testing::Values(
        LoopCase{"TwelveBytes", 12, true, 0, 0x0A3, 1000, 4000, 0, STEADY, 0xF00, 3, true},
        LoopCase{"ThirtyTwoBytesFastAndMidway", 32, true, 0, 31 << 9, 2300, 3000, 0, STEADY, 0xE80,
                 11, true},
        LoopCase{"OneByte", 1, true, 0, 0x1F0, 700, 500, 0, STEADY, 0xF00, 7, true},
        LoopCase{"LongPieces", 200, true, 0, 0x155, 2389, 4096, 0, STEADY, 0xFC0, 0, true},
        LoopCase{"PanHardRight", 20, true, 0, 0, FC_ONE, 2000, 0, STEADY, 0xF00, 15, true},
        LoopCase{"NoFixUpByte", 16, false, 0, 0x0AA, 900, 1000, 0, STEADY, 0xF00, 5, true},
        LoopCase{"FractionalLoop", 24, true, 0x60, 0x40, 1100, 1500, 0, STEADY, 0xF00, 5, true},
        LoopCase{"StepBeyondTheCopy", 12, true, 0, 0x10, 0xFFFF, 600, 0, STEADY, 0xF00, 9, true},
        LoopCase{"WithInterrupts", 16, true, 0, 0x20, 1300, 800, reg::VOICE_IRQ_ENABLE, STEADY,
                 0xF00, 6, true},
        LoopCase{"WhileRamping", 16, true, 0, 0x20, 1300, 2000, 0, RAMP_UP, 0x400, 6, true},
        LoopCase{"Silent", 16, true, 0, 0x20, 1300, 2000, 0, STEADY, 0x000, 6, true},
        LoopCase{"NotAudible", 16, true, 0, 0x20, 1300, 2000, 0, STEADY, 0xF00, 6, false},
        LoopCase{"SixteenBit", 32, true, 0, 0x20, 1300, 2000, reg::VOICE_16BIT, STEADY, 0xF00, 6,
                 true},
        LoopCase{"Bidirectional", 16, true, 0, 0x20, 1300, 2000, reg::VOICE_BIDIRECTIONAL, STEADY,
                 0xF00, 6, true}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace machine::gf1
