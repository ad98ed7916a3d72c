// The register values a channel's frequency, volume, pan and sample addresses turn into.
#include <gtest/gtest.h>

#include "gus/card_setup.h"
#include "gus/voice.h"
#include "gus/volume_table.h"

namespace zirk {
namespace {

// Checks the arithmetic that turns player values into GF1 register values: frequency, volume, pan,
// sample address and channel count. Tables of inputs beside fixed results cover rounding, clamping
// and the edges of each range. Where no results are listed, a test checks a property instead:
// closeness to the unrounded formula, or table entries that strictly rise. The tests call the
// conversions directly and share no state, so their order does not matter.
struct FcCase {
    uint32_t frequency;
    int32_t period;
    uint32_t outputFrequency;
    uint16_t fc;
};

TEST(FrequencyControl, RoundsToTheOutputRate) {
    const FcCase cases[] = {
        {8363, 1712, 44100, 194},   // ((8363 * 512 + 22050) / 44100) * 2
        {44100, 428, 44100, 1024},  // one sample per frame
        {22050, 428, 44100, 512},    {8363, 1712, 19293, 444},  // ((8363 * 512 + 9646) / 19293) * 2
        {1234630, 28, 19293, 65530},  // the largest frequency still fits the register
        {1234631, 28, 44100, 0},      // too high: the voice stands still
        {4000000, 28, 44100, 0},     {0, 1712, 44100, 0},  // muted or silent
        {8363, 0, 44100, 0},                               // no note
    };
    for (const FcCase& c : cases) {
        EXPECT_EQ(FrequencyControl(c.frequency, c.period, c.outputFrequency), c.fc)
            << c.frequency << " Hz at " << c.outputFrequency;
    }
}

TEST(FrequencyControl, FitsTheRegisterAtEveryOutputRate) {
    for (uint32_t rate : outputFrequencyTable) {
        // The register value is twice a rounded quotient, so it can lie 1 away from the unrounded
        // formula, and cutting that formula to an integer can add almost 1 more: hence the
        // tolerance of 2. For 1234630 Hz at 19293 the two are 65529 and 65530.
        const uint32_t exact = (MAX_VOICE_FREQUENCY - 1) * 1024.0 / rate;
        EXPECT_NEAR(FrequencyControl(MAX_VOICE_FREQUENCY - 1, 28, rate), exact, 2) << rate;
    }
}

struct VolumeCase {
    uint32_t masterVolume;
    uint32_t volume;
    uint32_t index;
    uint16_t word;
};

TEST(VolumeIndex, ScalesByMasterVolume) {
    // The index is masterVolume * volume / 100 with the fraction dropped, then held to 64: 75 * 33
    // = 2475 gives 24, and 1 * 64 gives 0, as quiet as volume 0.
    const VolumeCase cases[] = {
        {50, 64, 32, 0xEC00},
        {100, 64, 64, 0xFC00},
        {0, 64, 0, 0x0400},
        {100, 0, 0, 0x0400},
        {100, 1, 1, 0x9C00},
        {99, 64, 63, 0xFB90},
        {75, 33, 24, 0xE500},
        {1, 64, 0, 0x0400},
        // Out of range inputs stay inside the table.
        {100, 65, 64, 0xFC00},
        {100, 255, 64, 0xFC00},
        {200, 64, 64, 0xFC00},
    };
    for (const VolumeCase& c : cases) {
        const uint32_t index = VolumeIndex(c.masterVolume, c.volume);
        EXPECT_EQ(index, c.index) << c.masterVolume << " x " << c.volume;
        // Ends the test before a bad index can read past the table below.
        ASSERT_LE(index, MAX_VOLUME_INDEX);
        EXPECT_EQ(volumeTable[index], c.word);
    }
}

TEST(VolumeTable, GrowsWithEveryStep) {
    for (uint32_t i = 1; i <= MAX_VOLUME_INDEX; ++i) {
        EXPECT_GT(volumeTable[i], volumeTable[i - 1]) << i;
    }
}

TEST(PanRegister, SixteenSteps) {
    // The upper four bits of the pan count: 127 >> 4 is 7, 128 >> 4 is 8.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0},   {15, 0},   {16, 1},  {128, 8},
                                                 {127, 7}, {240, 15}, {255, 15}};
    for (auto [pan, reg] : cases) EXPECT_EQ(PanRegister(pan), reg) << int(pan);
}

struct AddressCase {
    uint32_t address;
    bool sixteenBit;
    uint16_t high;
    uint16_t low;
};

TEST(AddressForm, SplitsAcrossHighAndLow) {
    // High takes address bits 7 to 19, low the bottom seven bits shifted left by 9. In 16-bit form
    // the top two bits stay as the bank and the rest is halved: 0x40040 becomes 0x40020, so high
    // is 0x0800 and low 0x20 << 9 = 0x4000.
    const AddressCase cases[] = {
        {0x00000, false, 0x0000, 0x0000},
        {0x3FFE0, false, 0x07FF, 0xC000},
        {0x0007F, false, 0x0000, 0xFE00},
        {0x00080, false, 0x0001, 0x0000},
        {0xFFFFF, false, 0x1FFF, 0xFE00},
        {0x100020, false, 0x0000, 0x4000},  // 20 bits only
        // 16-bit voices count words inside their bank.
        {0x40040, true, 0x0800, 0x4000},
        {0x7FFFE, true, 0x0BFF, 0xFE00},
    };
    for (const AddressCase& c : cases) {
        const VoiceAddress form = AddressForm(c.address, c.sixteenBit);
        EXPECT_EQ(form.high, c.high) << std::hex << c.address;
        EXPECT_EQ(form.low, c.low) << std::hex << c.address;
    }
}

TEST(OutputRate, VoiceCountHeldWithinTheChipsRange) {
    // The rate is 617400 (14 * 44100) divided by the voice count, fraction dropped: 617400 / 16 =
    // 38587.
    const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
        {0, 14, 44100},  {4, 14, 44100},  {8, 14, 44100},  {14, 14, 44100}, {15, 15, 41160},
        {16, 16, 38587}, {24, 24, 25725}, {32, 32, 19293}, {40, 32, 19293},
    };
    for (auto [channels, voices, rate] : cases) {
        EXPECT_EQ(VoiceCountForChannels(channels), voices) << channels;
        EXPECT_EQ(OutputFrequencyForVoices(VoiceCountForChannels(channels)), rate) << channels;
    }
}

}  // namespace
}  // namespace zirk
