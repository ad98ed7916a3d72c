// One voice played through the card's registers: what it outputs frame by frame, how it loops,
// turns and stops, and how 16-bit voices address their bank.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "machine/gf1_test_card.h"

namespace gf1test {
namespace {

// The voice's sound-memory address: its high and low registers both carry bits.
constexpr uint32_t SAMPLE = 0x2340;

// byte i = 10 x i, so the output at position p (volume 1/2, pan left, mix 1/2) is 640 x p: the
// interpolation is visible as a straight line, and any other neighbour breaks it.
std::vector<int8_t> Ramp(size_t length) {
    std::vector<int8_t> bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<int8_t>(10 * i));
    return bytes;
}

// Expected left output for the positions (in half samples) the voice passes through.
std::vector<int16_t> AtHalfPositions(std::initializer_list<int> halves) {
    std::vector<int16_t> out;
    for (int h : halves) out.push_back(static_cast<int16_t>(320 * h));
    return out;
}

class Gf1VoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        card.Start();
        card.PokeBytes(SAMPLE, Ramp(12));
    }
    TestCard card;
};

TEST_F(Gf1VoiceTest, InterpolatesBetweenNeighboursAtHalfAndQuarterSteps) {
    // fc 512: half a sample per frame.
    card.Play({.fc = 512, .position = SAMPLE, .end = SAMPLE + 11});
    const auto frames = card.Render(6);
    EXPECT_EQ(TestCard::Left(frames), AtHalfPositions({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(TestCard::Right(frames), std::vector<int16_t>(6, 0));  // pan 0 is full left

    // fc 256 from a position with a fraction of 3/4: 0.75, 1.0, 1.25 ...
    card.Play({.fc = 256, .position = SAMPLE, .fraction = 384, .end = SAMPLE + 11});
    EXPECT_EQ(TestCard::Left(card.Render(4)), (std::vector<int16_t>{480, 640, 800, 960}));
}

TEST_F(Gf1VoiceTest, ForwardLoopWrapsWithItsOvershoot) {
    // 1.5 samples per frame over a loop 4..8: 7.5 steps to 9, one past the end, so it goes on at 5.
    card.Play({.mode = reg::VOICE_LOOP,
               .fc = 1536,
               .position = SAMPLE,
               .loopStart = SAMPLE + 4,
               .end = SAMPLE + 8});
    // At 7.5 the voice blends with the raw byte at 8, not with the loop start.
    EXPECT_EQ(TestCard::Left(card.Render(12)),
              AtHalfPositions({0, 3, 6, 9, 12, 15, 10, 13, 8, 11, 14, 9}));
}

TEST_F(Gf1VoiceTest, AVoiceStartedFarPastItsLoopLandsInsideIt) {
    // From 45 (past the loop 4..8, where memory is 0) one step reaches 46: 38 past the end, 2 when
    // taken modulo the loop, so the next frame plays at 6.
    card.Play({.mode = reg::VOICE_LOOP,
               .fc = FC_ONE,
               .position = SAMPLE + 45,
               .loopStart = SAMPLE + 4,
               .end = SAMPLE + 8});
    EXPECT_EQ(TestCard::Left(card.Render(6)), AtHalfPositions({0, 12, 14, 8, 10, 12}));
}

TEST_F(Gf1VoiceTest, BidirectionalLoopTurnsAtBothEnds) {
    card.Play({.mode = reg::VOICE_LOOP | reg::VOICE_BIDIRECTIONAL,
               .fc = 1536,
               .position = SAMPLE,
               .loopStart = SAMPLE + 4,
               .end = SAMPLE + 8});
    // 9 turns back to 7; 2.5 (below the start) turns forward to 5.5; 8.5 back to 7.5.
    EXPECT_EQ(TestCard::Left(card.Render(12)),
              AtHalfPositions({0, 3, 6, 9, 12, 15, 14, 11, 8, 11, 14, 15}));
    EXPECT_TRUE(card.Read8(reg::REG_VOICE_CONTROL + reg::READ_OFFSET) & reg::VOICE_BACKWARD);
}

TEST_F(Gf1VoiceTest, BackwardLoopWrapsToTheEnd) {
    // Moving backward from 6 by 1.5: 4.5, then 3 is below the start 4: on at 8 - 1 = 7.
    card.Play({.mode = reg::VOICE_LOOP | reg::VOICE_BACKWARD,
               .fc = 1536,
               .position = SAMPLE + 6,
               .loopStart = SAMPLE + 4,
               .end = SAMPLE + 8});
    EXPECT_EQ(TestCard::Left(card.Render(5)), AtHalfPositions({12, 9, 14, 11, 8}));
}

TEST_F(Gf1VoiceTest, OneShotStopsAtItsEndWithTheStoppedBit) {
    card.Play({.fc = 1536, .position = SAMPLE, .end = SAMPLE + 8});
    const auto left = TestCard::Left(card.Render(9));
    EXPECT_EQ(left, AtHalfPositions({0, 3, 6, 9, 12, 15, 0, 0, 0}));  // a stopped voice is silent
    EXPECT_EQ(card.Read8(reg::REG_VOICE_CONTROL + reg::READ_OFFSET) & 0x03, reg::VOICE_STOPPED);
    EXPECT_EQ(card.ReadPosition(), (SAMPLE + 8) << 9);  // at the end, with no fraction
}

TEST_F(Gf1VoiceTest, AVoiceStartedOnItsEndAddress) {
    // One-shot: it is at its end already, so it plays that one point for a frame and stops there.
    card.Play({.fc = 1536, .position = SAMPLE + 8, .end = SAMPLE + 8});
    EXPECT_EQ(TestCard::Left(card.Render(4)), AtHalfPositions({16, 0, 0, 0}));
    EXPECT_EQ(card.Read8(reg::REG_VOICE_CONTROL + reg::READ_OFFSET) & 0x03, reg::VOICE_STOPPED);
    EXPECT_EQ(card.ReadPosition(), (SAMPLE + 8) << 9);

    // Looping with its start on its end too: a loop of no length, which the voice stands in,
    // sounding that point on every frame, never stopping.
    card.Play({.mode = reg::VOICE_LOOP,
               .fc = 1536,
               .position = SAMPLE + 8,
               .loopStart = SAMPLE + 8,
               .end = SAMPLE + 8});
    EXPECT_EQ(TestCard::Left(card.Render(5)), AtHalfPositions({16, 16, 16, 16, 16}));
    EXPECT_EQ(card.Read8(reg::REG_VOICE_CONTROL + reg::READ_OFFSET) & 0x03, 0);
    EXPECT_EQ(card.ReadPosition(), (SAMPLE + 8) << 9);
}

TEST_F(Gf1VoiceTest, StopBitAndZeroFrequencyHoldTheVoice) {
    card.Play({.fc = 0, .position = SAMPLE + 3, .end = SAMPLE + 11});
    EXPECT_EQ(TestCard::Left(card.Render(3)), AtHalfPositions({6, 6, 6}));  // stands on its sample
    card.Write8(reg::REG_VOICE_CONTROL, reg::VOICE_STOP);
    EXPECT_EQ(TestCard::Left(card.Render(2)), AtHalfPositions({0, 0}));
    EXPECT_EQ(card.ReadPosition(), (SAMPLE + 3) << 9);
}

TEST_F(Gf1VoiceTest, ChangesLandOnTheFrameOfTheirCardTime) {
    card.Play({.fc = 512, .position = SAMPLE, .end = SAMPLE + 11});
    card.Render(3);
    // Halfway through the fourth frame's interval the frequency doubles: frame 3 already steps 1.
    card.AdvanceTo((card.TimeOfFrame(3) + card.TimeOfFrame(4)) / 2);
    card.Write16(reg::REG_FREQUENCY, FC_ONE);
    EXPECT_EQ(TestCard::Left(card.Render(3)), AtHalfPositions({3, 5, 7}));
}

TEST_F(Gf1VoiceTest, SixteenBitVoiceReadsWordsInItsBankAndWrapsInsideIt) {
    // Bank 1: samples 1000 x i at byte address 40400h.
    constexpr uint32_t WORDS = 0x40400;
    std::array<int16_t, 8> words{};
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int16_t>(1000 * i);
    card.PokeWords(WORDS, words);
    card.Play({.mode = reg::VOICE_16BIT,
               .fc = 512,
               .position = WideAddress(WORDS),
               .end = WideAddress(WORDS) + 7});
    // Half a sample per frame: 250 x position at volume 1/2 and mix 1/2.
    EXPECT_EQ(TestCard::Left(card.Render(4)), (std::vector<int16_t>{0, 125, 250, 375}));

    // The last sample of the bank blends with the bank's first, not with the next bank.
    card.PokeWords(0x7FFFE, std::array<int16_t, 1>{4000});
    card.PokeWords(0x40000, std::array<int16_t, 1>{-4000});
    card.PokeWords(0x80000, std::array<int16_t, 1>{8000});
    card.Play({.mode = reg::VOICE_16BIT,
               .fc = 0,
               .position = WideAddress(0x7FFFE),
               .fraction = 256,
               .end = WideAddress(0x7FFFE)});
    EXPECT_EQ(TestCard::Left(card.Render(1)), std::vector<int16_t>{0});
}

TEST_F(Gf1VoiceTest, OnlyActiveVoicesPlay) {
    card.Play({.voice = 20, .fc = 0, .position = SAMPLE + 2, .end = SAMPLE + 11});
    EXPECT_EQ(TestCard::Left(card.Render(2)), AtHalfPositions({0, 0}));  // 14 voices: 0..13
    card.Write8(reg::REG_ACTIVE_VOICES, 0xC0 | 20);
    card.rateAnchor = card.clock.now;
    card.anchorFrames = card.sink.FrameCount();
    EXPECT_EQ(TestCard::Left(card.Render(2)), AtHalfPositions({4, 4}));
}

TEST_F(Gf1VoiceTest, WaveIrqAtTheBoundaryIsReportedAndAcknowledged) {
    card.Play({.voice = 3,
               .mode = reg::VOICE_IRQ_ENABLE,
               .fc = 1536,
               .position = SAMPLE,
               .end = SAMPLE + 8});
    card.Render(5);
    EXPECT_FALSE(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_WAVE);
    EXPECT_FALSE(card.line);
    card.Render(1);
    EXPECT_TRUE(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_WAVE);
    EXPECT_TRUE(card.line);  // master IRQ enabled by Start()
    card.SelectVoice(3);
    EXPECT_TRUE(card.Read8(reg::REG_VOICE_CONTROL + reg::READ_OFFSET) & reg::VOICE_IRQ_PENDING);
    // Voice 3, wave pending (bit 7 clear), no ramp IRQ (bit 6 set).
    EXPECT_EQ(card.Read8(reg::REG_IRQ_SOURCE), 0x20 | 0x40 | 3);
    EXPECT_FALSE(card.line);
    EXPECT_FALSE(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_WAVE);
    EXPECT_EQ(card.Read8(reg::REG_IRQ_SOURCE) & 0xC0, 0xC0);  // nothing left
}

// Only a write of a control register changes a voice's pending bits, and the line with them:
// the other voice registers leave a pending interrupt up, a control write that keeps no pending bit
// drops it, and one that sets pending with enable raises it again.
TEST_F(Gf1VoiceTest, TheLineFollowsControlWritesOnly) {
    card.Play({.voice = 3,
               .mode = reg::VOICE_IRQ_ENABLE,
               .fc = 1536,
               .position = SAMPLE,
               .end = SAMPLE + 8});
    card.Render(6);
    ASSERT_TRUE(card.line);
    card.SelectVoice(3);
    card.Write16(reg::REG_FREQUENCY, 512);
    card.Write16(reg::REG_CURRENT_VOLUME, 0x8000);
    card.Write8(reg::REG_PAN, 9);
    card.Write8(reg::REG_RAMP_START, 0x10);
    EXPECT_TRUE(card.line);
    // A ramp control write leaves the wave's pending bit alone.
    card.Write8(reg::REG_RAMP_CONTROL, reg::RAMP_STOP);
    EXPECT_TRUE(card.line);
    card.Write8(reg::REG_VOICE_CONTROL, reg::VOICE_STOP | reg::VOICE_IRQ_ENABLE);
    EXPECT_FALSE(card.line);
    EXPECT_FALSE(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_WAVE);
    // Another voice's control write, with nothing pending anywhere, keeps it down.
    card.SelectVoice(5);
    card.Write8(reg::REG_VOICE_CONTROL, reg::VOICE_STOP);
    EXPECT_FALSE(card.line);
    card.SelectVoice(3);
    card.Write8(reg::REG_RAMP_CONTROL,
                reg::RAMP_STOP | reg::RAMP_IRQ_ENABLE | reg::RAMP_IRQ_PENDING);
    EXPECT_TRUE(card.line);
    EXPECT_TRUE(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_RAMP);
    card.Write8(reg::REG_RAMP_CONTROL, reg::RAMP_STOP);
    EXPECT_FALSE(card.line);
}

TEST_F(Gf1VoiceTest, MasterIrqEnableGatesVoiceInterrupts) {
    card.Write8(reg::REG_RESET, reg::RESET_RUN | reg::RESET_DAC_ENABLE);
    card.Play({.mode = reg::VOICE_IRQ_ENABLE, .fc = 1536, .position = SAMPLE, .end = SAMPLE + 8});
    card.Render(8);
    EXPECT_TRUE(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_WAVE);
    EXPECT_FALSE(card.line);
    card.Write8(reg::REG_RESET, reg::RESET_RUN | reg::RESET_DAC_ENABLE | reg::RESET_IRQ_ENABLE);
    EXPECT_TRUE(card.line);
}

}  // namespace
}  // namespace gf1test
