// The card's output as a whole: pitch, the frames' place in card time, rate changes, batching,
// silence with the line out off, clipping, and renders that repeat byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "machine/gf1_test_card.h"

namespace gf1test {
namespace {

// Runs scripted register writes against a test card whose clock moves only when a test advances
// it, then inspects the interleaved 16-bit frames in a memory sink. Frames are rendered lazily:
// advancing the clock only makes them due, and CatchUp, a register write that changes the sound,
// or a change of sink brings them out. Tests therefore set up memory and voices first, advance or
// Render next, and read the sink last. Expected values are worked out by hand from the output
// rate, 44100 Hz with 14 active voices.
constexpr uint32_t SINE = 0x800;

// A one-cycle sine of 32 bytes, with the byte after the loop repeating its first, as the driver's
// upload leaves it.
void PokeSine(TestCard& card) {
    std::array<int8_t, 33> bytes{};
    for (size_t i = 0; i < 32; ++i) {
        bytes[i] = static_cast<int8_t>(std::lround(100 * std::sin(2 * std::numbers::pi * i / 32)));
    }
    bytes[32] = bytes[0];
    card.PokeBytes(SINE, bytes);
}

// fc as the driver computes it for a frequency at the output rate.
uint16_t FcFor(uint32_t hz, uint32_t rate) {
    // Adding rate / 2 rounds to nearest, and doubling last keeps bit 0 clear, which is not part of
    // fc. For 8363 Hz at 44100: 4281856 + 22050 over 44100 gives 97, so fc is 194. A frequency
    // equal to the rate gives 1024, one byte per frame. The product hz * 512 must fit in 32 bits.
    return static_cast<uint16_t>(((hz * 512 + rate / 2) / rate) * 2);
}

// Returns the squared magnitude of x at hz, from a two-state recursion over the samples. It is not
// scaled by length, so results compare only between calls on the same samples.
double Goertzel(const std::vector<int16_t>& x, double hz, double rate) {
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0;
    for (const int16_t v : x) {
        const double s0 = v + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(Gf1Output, A32ByteSineAt8363HzHasItsFundamentalAt8363Over32) {
    TestCard card;
    card.Start();
    PokeSine(card);
    card.Play({.mode = reg::VOICE_LOOP,
               .fc = FcFor(8363, 44100),
               .position = SINE,
               .loopStart = SINE,
               .end = SINE + 32,
               .volume = 0xFC00,
               .pan = 7});
    const auto left = TestCard::Left(card.Render(44100));
    int rising = 0;
    // Zero counts as non-negative, so a crossing that lands exactly on zero is counted once. One
    // second is rendered, which makes the count a frequency in Hz.
    for (size_t i = 1; i < left.size(); ++i) rising += (left[i - 1] < 0 && left[i] >= 0) ? 1 : 0;
    const double fundamental = 8363.0 / 32;
    // The tolerance covers a part cycle at either end and the rounding of fc: 194 / 1024 x 44100 /
    // 32 is 261.09 Hz against the ideal 261.34.
    EXPECT_NEAR(rising, fundamental, 1.5);
    const double atFundamental = Goertzel(left, fundamental, 44100);
    for (const double other : {fundamental * 0.9, fundamental * 1.1, 2 * fundamental}) {
        // These are powers, so a factor of 1000 means 30 dB. The two near frequencies catch a
        // wrong pitch, the doubled one distortion.
        EXPECT_GT(atFundamental, 1000 * Goertzel(left, other, 44100)) << other;
    }
}

TEST(Gf1Output, FramesFallDueAtTheOutputRateAndCatchingUpTwiceRendersOnce) {
    TestCard card;
    card.Start(14);
    // The second and third times straddle the first frame: 22675 x 44100 is just under a second's
    // worth of nanoseconds and 22676 x 44100 just over, so the count goes from 0 to 1.
    for (const Nanoseconds t : {Nanoseconds{1}, Nanoseconds{22675}, Nanoseconds{22676},
                                Nanoseconds{1'000'000}, Nanoseconds{999'999'999}}) {
        card.AdvanceTo(t);
        card.gf1.CatchUp();
        card.gf1.CatchUp();
        EXPECT_EQ(card.sink.FrameCount(), static_cast<size_t>(t * 44100 / machine::NS_PER_SECOND))
            << t;
    }
}

TEST(Gf1Output, ARateChangeEndsTheRunAtTheOldRate) {
    TestCard card;
    card.Start(14);
    card.AdvanceTo(10 * machine::NS_PER_MS);
    // The register takes the voice count less one, here 32 voices. No CatchUp precedes it, so the
    // write itself has to render the 441 frames due at the old rate before the new one applies.
    card.Write8(reg::REG_ACTIVE_VOICES, 0xC0 | 31);
    card.AdvanceTo(30 * machine::NS_PER_MS);
    card.gf1.CatchUp();
    ASSERT_EQ(card.sink.runs.size(), 2u);
    EXPECT_EQ(card.sink.runs[0].frameRate, 44100u);
    EXPECT_EQ(card.sink.runs[1].frameRate, 19293u);
    EXPECT_EQ(card.sink.runs[1].firstFrame, 441u);
    EXPECT_EQ(card.sink.FrameCount(), 441u + 385u);  // 20 ms at 19293 Hz: 385.86 frames
}

// Counts the sink's calls.
class CountingSink : public machine::MemorySink {
  public:
    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override {
        ++writes;
        // Forwarding keeps the frames stored, so FrameCount still works on this sink.
        MemorySink::Write(interleaved, frameRate);
    }
    int writes = 0;
};

TEST(Gf1Output, FramesReachTheSinkInBatchesEvenWhenRegistersChangeEveryFrame) {
    TestCard card;
    CountingSink counting;
    card.gf1.SetAudioSink(&counting);
    card.Start();
    card.Play({.mode = reg::VOICE_LOOP,
               .fc = 300,
               .position = SINE,
               .loopStart = SINE,
               .end = SINE + 32});
    for (int i = 0; i < 44100; ++i) {
        // A frame lasts about 22675.7 ns, so this step makes at least one new frame due before
        // each pan write.
        card.Advance(22676);
        card.Write8(reg::REG_PAN, static_cast<uint8_t>(i & 15));
    }
    card.gf1.CatchUp();
    EXPECT_GE(counting.FrameCount(), 44100u);
    // Fifty calls for 44100 frames means at least 882 frames a call on average; handing over at
    // each register write would need tens of thousands.
    EXPECT_LE(counting.writes, 50);
}

TEST(Gf1Output, WithTheLineOutOffTheCardIsSilentButPlaysOn) {
    TestCard card;
    card.Start();
    PokeSine(card);
    card.Play({.mode = reg::VOICE_LOOP,
               .fc = FC_ONE,
               .position = SINE,
               .loopStart = SINE,
               .end = SINE + 32,
               .volume = 0xFC00});
    card.Out8(reg::PORT_MIX_CONTROL, reg::MIX_LATCHES_ENABLE | reg::MIX_LINE_OUT_OFF);
    EXPECT_EQ(card.Render(8), std::vector<int16_t>(16, 0));
    // Eight frames at one byte each, shifted past the 9 fraction bits: the voice has to move on
    // while muted.
    EXPECT_EQ(card.ReadPosition(), (SINE + 8) << 9);
    card.Out8(reg::PORT_MIX_CONTROL, reg::MIX_LATCHES_ENABLE);
    // On at byte 8, the sine's peak of 100: 100 x 256 at amplitude 0.875, halved by the mix.
    EXPECT_EQ(TestCard::Left(card.Render(1))[0], 11200);
}

TEST(Gf1Output, WithTheDacOffTheCardIsSilent) {
    TestCard card;
    card.Start();
    card.Write8(reg::REG_RESET, reg::RESET_RUN);
    card.Poke(0x100, 0x70);
    // With fc 0 the voice stays on one positive byte, so the DAC bit alone decides between silence
    // and sound, with no need to restart the voice.
    card.Play({.mode = reg::VOICE_LOOP, .fc = 0, .position = 0x100, .end = 0x101});
    EXPECT_EQ(card.Render(4), std::vector<int16_t>(8, 0));
    card.Write8(reg::REG_RESET, reg::RESET_RUN | reg::RESET_DAC_ENABLE);
    EXPECT_GT(TestCard::Left(card.Render(1))[0], 0);
}

TEST(Gf1Output, TheMixClipsToSixteenBits) {
    TestCard card;
    card.Start();
    card.Poke(0x100, 0x7F);
    card.Poke(0x101, 0x7F);
    card.Poke(0x200, 0x80);
    card.Poke(0x201, 0x80);
    for (uint8_t v = 0; v < 4; ++v) {
        // Even at the 0.875 amplitude used above, 127 x 256 halved is 14224 a voice, and four add
        // up to 56896, far over 32767. The other four voices do the same on the negative side, in
        // the right channel.
        card.Play({.voice = v, .fc = 0, .position = 0x100, .end = 0x101, .volume = 0xFFF0});
        card.Play({.voice = static_cast<uint8_t>(4 + v),
                   .fc = 0,
                   .position = 0x200,
                   .end = 0x201,
                   .volume = 0xFFF0,
                   .pan = 15});
    }
    const auto frames = card.Render(2);
    EXPECT_EQ(frames, (std::vector<int16_t>{32767, -32768, 32767, -32768}));
}

// A script that exercises voices, ramps, loops, a rate change and timers.
std::vector<int16_t> RenderScript(std::vector<machine::MemorySink::RateRun>* runs,
                                  Nanoseconds catchUpEvery) {
    TestCard card;
    card.Start(16);
    PokeSine(card);
    for (uint8_t v = 0; v < 6; ++v) {
        card.Play({.voice = v,
                   .mode = static_cast<uint8_t>(v % 2 ? reg::VOICE_LOOP : 0x18),
                   .fc = static_cast<uint16_t>(500 + 333 * v),
                   .position = SINE,
                   .loopStart = SINE + v,
                   .end = SINE + 32,
                   .volume = 0xE000,
                   .pan = static_cast<uint8_t>(3 * v)});
        card.Write8(reg::REG_RAMP_RATE, static_cast<uint8_t>(0x05 + 0x40 * (v % 3)));
        card.Write8(reg::REG_RAMP_START, 0x40);
        card.Write8(reg::REG_RAMP_END, 0xF0);
        card.Write8(reg::REG_RAMP_CONTROL, reg::RAMP_LOOP | reg::RAMP_BIDIRECTIONAL);
    }
    card.Write8(reg::REG_TIMER1_COUNT, 6);
    card.Write8(reg::REG_TIMER_CONTROL, reg::TIMER1_IRQ_ENABLE);
    card.Out8(reg::PORT_TIMER_CONTROL, reg::TIMER_INDEX_CONTROL);
    card.Out8(reg::PORT_TIMER_DATA, reg::TIMER_DATA_START_TIMER1);
    // Both step sizes in use must reach this end and the 160 ms rate change exactly, or the
    // renders would differ in length or in where the rate changes.
    const Nanoseconds end = 300 * machine::NS_PER_MS;
    while (card.clock.now < end) {
        card.Advance(catchUpEvery);
        if (card.line) {  // a "handler": acknowledge and retune voice 1
            card.Write8(reg::REG_TIMER_CONTROL, 0);
            card.Write8(reg::REG_TIMER_CONTROL, reg::TIMER1_IRQ_ENABLE);
            card.SelectVoice(1);
            // The new fc comes from card time, so a handler run at another moment would change the
            // sound: at 20 ms it is 1000, at 80 ms it wraps to 0 and the voice stands still.
            card.Write16(reg::REG_FREQUENCY, static_cast<uint16_t>(card.clock.now / 20000 % 4000));
        }
        // The rate test makes this write happen once: 17 voices give 36317 Hz, in place of the
        // 38587 Hz of the 16 started with.
        if (card.clock.now >= 160 * machine::NS_PER_MS && card.gf1.OutputRate() != 36317) {
            card.Write8(reg::REG_ACTIVE_VOICES, 0xC0 | 16);
        }
        card.gf1.CatchUp();
    }
    *runs = card.sink.runs;
    return card.sink.samples;
}

TEST(Gf1Output, TheSameScriptRendersTheSameBytesHoweverOftenItCatchesUp) {
    std::vector<machine::MemorySink::RateRun> runsA, runsB, runsC;
    const auto a = RenderScript(&runsA, 20 * machine::NS_PER_MS);
    const auto b = RenderScript(&runsB, 20 * machine::NS_PER_MS);
    // Same script, same steps: a difference here points to state outside the card or to
    // uninitialised data.
    EXPECT_EQ(a, b);
    ASSERT_EQ(runsA.size(), 2u);
    // Catching up every 20 ms or every 100 us renders the same frames: the "handler" runs at the
    // same card times (each expiry lands on a catch-up instant in both).
    const auto c = RenderScript(&runsC, 100 * 1000);
    EXPECT_EQ(a, c);
    EXPECT_EQ(runsA[1].firstFrame, runsC[1].firstFrame);
    // Two silent renders would also compare equal, so more than half the samples must be nonzero.
    size_t nonzero = 0;
    for (const int16_t s : a) nonzero += s != 0 ? 1 : 0;
    EXPECT_GT(nonzero, a.size() / 2);
}

TEST(Gf1Output, ChangingTheSinkHandsOverWhatWasRendered) {
    TestCard card;
    card.Start();
    card.AdvanceTo(10 * machine::NS_PER_MS);
    machine::MemorySink second;
    // No CatchUp comes first, so the change of sink must itself render the 10 ms due and deliver
    // them to the old sink.
    card.gf1.SetAudioSink(&second);
    EXPECT_EQ(card.sink.FrameCount(), 441u);
    card.AdvanceTo(20 * machine::NS_PER_MS);
    card.gf1.CatchUp();
    // Only the second 10 ms: 882 would mean the earlier frames were delivered twice.
    EXPECT_EQ(second.FrameCount(), 441u);
}

}  // namespace
}  // namespace gf1test
