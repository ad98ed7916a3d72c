// The logarithmic volume, its ramps and the pan, heard through a voice standing on a constant
// sample.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "machine/gf1_test_card.h"
#include "machine/gf1_volume.h"

namespace gf1test {
namespace {

constexpr uint32_t DC = 0x1000;

// The driver's volume table: entry i (1..64) is the volume whose amplitude is 896 x i.
constexpr std::array<uint16_t, 65> VOLUME_TABLE = {
    0x0400, 0x9C00, 0xAC00, 0xB500, 0xBC00, 0xC180, 0xC500, 0xC880, 0xCC00, 0xCF80, 0xD180,
    0xD340, 0xD500, 0xD6C0, 0xD880, 0xDA40, 0xDC00, 0xDDC0, 0xDF80, 0xE0A0, 0xE180, 0xE260,
    0xE340, 0xE420, 0xE500, 0xE5E0, 0xE6C0, 0xE7A0, 0xE880, 0xE960, 0xEA40, 0xEB20, 0xEC00,
    0xECE0, 0xEDC0, 0xEEA0, 0xEF80, 0xF030, 0xF0A0, 0xF110, 0xF180, 0xF1F0, 0xF260, 0xF2D0,
    0xF340, 0xF3B0, 0xF420, 0xF490, 0xF500, 0xF570, 0xF5E0, 0xF650, 0xF6C0, 0xF730, 0xF7A0,
    0xF810, 0xF880, 0xF8F0, 0xF960, 0xF9D0, 0xFA40, 0xFAB0, 0xFB20, 0xFB90, 0xFC00};

class Gf1VolumeTest : public ::testing::Test {
  protected:
    // A voice standing (fc 0) on bytes of `level`, so every frame outputs level x 256 x gain.
    void StandOn(int8_t level, uint16_t volume, uint8_t pan) {
        card.PokeBytes(DC, std::array<int8_t, 2>{level, level});
        card.Play({.fc = 0, .position = DC, .end = DC + 1, .volume = volume, .pan = pan});
    }
    void StartRamp(uint16_t from, uint8_t low, uint8_t high, uint8_t rate, bool down) {
        card.Write16(reg::REG_CURRENT_VOLUME, from);
        card.Write8(reg::REG_RAMP_RATE, rate);
        card.Write8(reg::REG_RAMP_START, low);
        card.Write8(reg::REG_RAMP_END, high);
        card.Write8(reg::REG_RAMP_CONTROL, down ? reg::RAMP_DECREASING : 0);
    }
    bool RampStopped() {
        return (card.Read8(reg::REG_RAMP_CONTROL + reg::READ_OFFSET) & 0x03) != 0;
    }
    uint16_t Volume() { return card.Read16(reg::REG_CURRENT_VOLUME + reg::READ_OFFSET); }

    void SetUp() override { card.Start(); }
    TestCard card;
};

TEST(Gf1VolumeCurve, DriverTableEntriesHaveAmplitudeProportionalToTheirIndex) {
    for (uint32_t i = 1; i <= 64; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(machine::gf1::Amplitude(VOLUME_TABLE[i] >> 4), 896 * i * 256);
    }
}

TEST_F(Gf1VolumeTest, DriverTableEntriesPlayLinearlyLouder) {
    // 127 x 256 at amplitude 896 i / 65536, halved by the mix: 222.25 x i.
    for (uint32_t i = 1; i <= 64; ++i) {
        SCOPED_TRACE(i);
        StandOn(127, VOLUME_TABLE[i], 0);
        const int16_t out = TestCard::Left(card.Render(1))[0];
        EXPECT_NEAR(out, 32512.0 * 896 * i / 65536 / 2, 1.0);
    }
    // The loudest entry with a full-scale sample and full pan peaks near half of full scale.
    StandOn(127, VOLUME_TABLE[64], 0);
    const int16_t loudest = TestCard::Left(card.Render(1))[0];
    EXPECT_GT(loudest, 0.4 * 32768);
    EXPECT_LT(loudest, 0.5 * 32768);
}

TEST_F(Gf1VolumeTest, PanHasConstantPower) {
    struct Case {
        uint8_t pan;
        double left;
        double right;
    };
    // 64 x 256 at volume 1/2, halved by the mix: 4096 x gain.
    for (const Case& c : {Case{0, 1.0, 0.0}, Case{7, std::sqrt(8.0 / 15), std::sqrt(7.0 / 15)},
                          Case{15, 0.0, 1.0}}) {
        SCOPED_TRACE(int{c.pan});
        StandOn(64, 0xF000, c.pan);
        const auto frames = card.Render(1);
        EXPECT_NEAR(frames[0], 4096 * c.left, 1.0);
        EXPECT_NEAR(frames[1], 4096 * c.right, 1.0);
        const double power = std::pow(frames[0] / 4096.0, 2) + std::pow(frames[1] / 4096.0, 2);
        EXPECT_NEAR(power, 1.0, 0.001);
    }
}

TEST_F(Gf1VolumeTest, RampsEndAfterTheirStepsWithTheStoppedBitAtTheTarget) {
    struct Case {
        const char* name;
        uint16_t from;
        uint8_t low, high, rate;
        bool down;
        uint32_t frames;  // until the ramp stops
        uint16_t target;
    };
    const Case cases[] = {
        // (FC0h - 40h) / 3Fh = 62.98: 63 steps of one frame.
        {"down every frame", 0xFC00, 0x04, 0xFC, 0x3F, true, 63, 0x0400},
        {"up every frame", 0x0400, 0x04, 0xFC, 0x3F, false, 63, 0xFC00},
        {"down every 8 frames", 0xFC00, 0x04, 0xFC, 0x7F, true, 63 * 8, 0x0400},
        {"down 16 per 64 frames", 0x8000, 0x70, 0x80, 0x90, true, 64 * 16, 0x7000},
        {"up 1 per 512 frames", 0x8000, 0x80, 0x81, 0xC1, false, 512 * 16, 0x8100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandOn(100, c.from, 0);
        StartRamp(c.from, c.low, c.high, c.rate, c.down);
        card.Render(c.frames - 1);
        EXPECT_FALSE(RampStopped());
        EXPECT_NE(Volume(), c.target);
        card.Render(1);
        EXPECT_TRUE(RampStopped());
        EXPECT_EQ(Volume(), c.target);  // clamped: no step past the target
        card.Render(3);
        EXPECT_EQ(Volume(), c.target);
    }
}

TEST_F(Gf1VolumeTest, TheOutputFollowsTheRampFrameByFrame) {
    StandOn(127, 0xFC00, 0);
    StartRamp(0xFC00, 0x04, 0xFC, 0x3F, true);
    const auto left = TestCard::Left(card.Render(64));
    // Each step is 63/256 of an octave down: strictly quieter until the output nears 0.
    for (size_t i = 1; i < 32; ++i) EXPECT_LT(left[i], left[i - 1]) << i;
    for (size_t i = 32; i < left.size(); ++i) EXPECT_LE(left[i], left[i - 1]) << i;
    EXPECT_EQ(left.back(), 0);  // 40h is far below the last bit
}

TEST_F(Gf1VolumeTest, DriverPollingTheRampWaitsAboutOnePointFourMilliseconds) {
    StandOn(100, 0xFC00, 0);
    StartRamp(0xFC00, 0x04, 0xFC, 0x3F, true);
    // As the driver polls: each read of the ramp control costs a microsecond of card time.
    const Nanoseconds start = card.clock.now;
    while (!RampStopped()) card.Advance(machine::PORT_READ_COST);
    const Nanoseconds waited = card.clock.now - start;
    EXPECT_GE(waited, 62 * machine::NS_PER_SECOND / 44100);
    EXPECT_LE(waited, 64 * machine::NS_PER_SECOND / 44100);
}

TEST_F(Gf1VolumeTest, StopBitHaltsARampWhereItIs) {
    StandOn(100, 0xFC00, 0);
    StartRamp(0xFC00, 0x04, 0xFC, 0x3F, true);
    card.Render(10);
    card.Write8(reg::REG_RAMP_CONTROL, reg::RAMP_STOP | reg::RAMP_DECREASING);
    const uint16_t held = Volume();
    card.Render(20);
    EXPECT_EQ(Volume(), held);
    EXPECT_EQ(held, (0xFC0 - 10 * 0x3F) << 4);
}

TEST_F(Gf1VolumeTest, LoopingRampBouncesBetweenItsBounds) {
    StandOn(100, 0x8000, 0);
    StartRamp(0x8000, 0x80, 0x81, 0x08, false);  // +8 per frame over 800h..810h
    card.Write8(reg::REG_RAMP_CONTROL, reg::RAMP_LOOP | reg::RAMP_BIDIRECTIONAL);
    std::vector<uint16_t> seen;
    for (int i = 0; i < 6; ++i) {
        card.Render(1);
        seen.push_back(Volume());
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{0x8080, 0x8100, 0x8080, 0x8000, 0x8080, 0x8100}));
    EXPECT_FALSE(RampStopped());
}

}  // namespace
}  // namespace gf1test
