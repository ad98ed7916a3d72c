// The voice mix takes a quicker path for runs whose addresses cannot wrap: 8-bit runs below the
// last byte, 16-bit runs inside one half of a bank. Runs placed on and across every one of those
// edges, forward and backward, at odd lengths and large steps, must give exactly the samples the
// frame-by-frame interpolation gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/gf1_voice.h"
#include "machine/gf1_volume.h"
#include "platform/hw/gf1.h"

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

}  // namespace
}  // namespace machine::gf1
