// The level meter: the swing of the volume-scaled sample over a tick, the end of a sample, loops,
// the step per tempo, and reads that must stay inside the sample's data whatever the offset.
#include "engine/tick_steps.h"
#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

constexpr uint8_t NV = NO_VOLUME;

class LevelMeter : public EngineTest {
  protected:
    // Plays one note of a fresh sample and returns after its first tick.
    void PlayNote(const SampleSpec& spec, PatternCell cell) {
        song.AddSample(spec);
        song.Column(0, {cell});
        Start(song);
        PlayerTick();
    }
    std::vector<int64_t> Levels(int ticks) {
        return Trace(ticks, [this] { return int64_t{Ch().level}; });
    }
    ModuleFixture song;
};

// Loops over its whole length, so the meter never runs out of sample however many ticks a test
// plays.
const SampleSpec FULL_SWING_LOOP{.length = 4096, .loopStart = 0, .loopLength = 4096};

TEST_F(LevelMeter, FullSwingAtFullVolumeReads63) {
    PlayNote(FULL_SWING_LOOP, Note(C2, 0));
    // Bytes -128 and 127 at volume 64 become 0 and 255, and 255 / 4 is 63.
    EXPECT_EQ(Ch().level, 63);
    EXPECT_EQ(Levels(3), (std::vector<int64_t>{63, 63, 63}));
}

TEST_F(LevelMeter, HalfVolumeHalvesTheSwing) {
    PlayNote(FULL_SWING_LOOP, Note(C2, 0, 32));
    // 255 * 32 / 64 is 127, and 127 / 4 is 31.
    EXPECT_EQ(Ch().level, 31);
}

TEST_F(LevelMeter, SilenceReadsZero) {
    PlayNote({.length = 512, .data = {0}}, Note(C2, 0));
    // Every byte becomes 128, so the highest and lowest readings are equal and there is no swing.
    EXPECT_EQ(Ch().level, 0);
}

TEST_F(LevelMeter, StepsAtThePitchOfAC2SpeedOf8363) {
    // 80 steps of 916360 / 1712 = 535 / 256 byte at tempo 125, whatever the sample's own speed.
    PlayNote({.length = 4096, .c2Speed = 22000}, Note(C2, 0));
    EXPECT_EQ(Ch().meterPos, 80u * 535 / 256);
}

struct TempoSteps {
    uint16_t tempo;
    uint32_t steps;
};

class MeterTempo : public LevelMeter, public ::testing::WithParamInterface<TempoSteps> {};

TEST_P(MeterTempo, StepsPerTick) {
    song.module().initialTempo = GetParam().tempo;
    PlayNote({.length = 60000, .loopStart = 0, .loopLength = 60000}, Note(C2, 0));
    // Tempo 255 makes 50 * 255 / 125 = 102 ticks a second, and 4000 / 102 is 39 steps. The longest
    // case, 4000 steps, ends at 8359, well before the loop end of 60000, so the expected position
    // needs no wrap.
    EXPECT_EQ(Ch().meterPos, GetParam().steps * 535 / 256);
    EXPECT_EQ(Ch().level, 63);
}

// Tempos 1 and 2 would make the tick rate 0: the meter then counts one second's steps.
INSTANTIATE_TEST_SUITE_P(Tempos, MeterTempo,
                         ::testing::Values(TempoSteps{125, 80}, TempoSteps{255, 39},
                                           TempoSteps{32, 333}, TempoSteps{3, 4000},
                                           TempoSteps{2, 4000}, TempoSteps{1, 4000},
                                           TempoSteps{0, 4000}));

TEST_F(LevelMeter, TempoTooHighForOneStepReadsNothing) {
    // 50 * 20000 / 125 is 8000 ticks a second, more than the 4000 steps, so a tick gets 0 steps
    // and reads no byte.
    song.module().initialTempo = 20000;
    PlayNote(FULL_SWING_LOOP, Note(C2, 0));
    EXPECT_EQ(Ch().level, 0);
    EXPECT_EQ(Ch().meterPos, 0u);
}

TEST_F(LevelMeter, SampleEndingWithinATickCountsItsBytesWithSilenceThenReadsZero) {
    PlayNote({.length = 100, .data = {127}}, Note(C2, 0));
    // The constant 127 reads as 255 and the silence after the end as 128, so the swing is 127 and
    // the level 31.
    EXPECT_EQ(Ch().level, (255 - 128) / 4);
    // The 48th step lands on 48 * 535 / 256 = 100, the first position past the data, and the meter
    // stays there.
    EXPECT_EQ(Ch().meterPos, 100u);
    EXPECT_EQ(Levels(2), (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(Ch().meterPos, 100u);
}

TEST_F(LevelMeter, LoopWrapsToItsStartAndGoesOnFromThereNextTick) {
    PlayNote({.length = 200, .loopStart = 100, .loopLength = 100}, Note(C2, 0));
    EXPECT_EQ(Ch().meterPos, 167u);
    PlayerTick();
    // From 167, 16 steps reach 200 and wrap to 100, 48 more run through the whole loop, and the
    // last 16 end at 100 + 33.
    EXPECT_EQ(Ch().meterPos, 133u);
    EXPECT_EQ(Ch().level, 63);
}

TEST_F(LevelMeter, ChannelAtRestReadsOneByteAndShowsZero) {
    PlayNote(FULL_SWING_LOOP, Note(PERIOD_NONE, 0));
    EXPECT_EQ(Ch().outputPeriod, 0);
    EXPECT_EQ(Ch().level, 0);
    EXPECT_EQ(Ch().meterPos, 0u);
}

TEST_F(LevelMeter, ChannelWithoutInstrumentReadsNothing) {
    song.Column(0, {Note(C2)});
    Start(song);
    Ticks(2);
    EXPECT_EQ(Ch().level, 0);
    EXPECT_EQ(Ch().meterPos, 0u);
}

TEST_F(LevelMeter, MutedChannelStillMoves) {
    song.AddSample(FULL_SWING_LOOP);
    song.Column(0, {Note(C2, 0)});
    Start(song);
    Ch().muted = 1;
    PlayerTick();
    EXPECT_EQ(Ch().meterPos, 167u);
    EXPECT_EQ(Ch().level, 63);
}

TEST_F(LevelMeter, NewNoteStartsTheMeterAgainButAnOffsetDoesNot) {
    song.AddSample(FULL_SWING_LOOP);
    song.Column(0, {Note(C2, 0), Fx(FX_SAMPLE_OFFSET, 1), Note(C2)});
    song.module().initialSpeed = 1;
    Start(song);
    Ticks(2);
    // Twice 167: the offset on row 1 restarts the voice but leaves the meter running, while the
    // new note on row 2 sets it back to 0 before its own 167.
    EXPECT_EQ(Ch().meterPos, 334u);
    PlayerTick();
    EXPECT_EQ(Ch().meterPos, 167u);
}

// The loop counts from the sample's start, the meter from the offset: the end then lies past the
// data, and reading stops where the data ends.
TEST_F(LevelMeter, OffsetLoopingSampleWrapsAtTheEndOfItsData) {
    song.AddSample({.length = 2048, .loopStart = 0, .loopLength = 2048});
    // Offset 4 leaves 2048 - 1024 = 1024 bytes, and period 107 moves about 33 bytes a step, so the
    // 80 steps of one tick pass the end more than once.
    song.Column(0, {Note(107, 0, NV, FX_SAMPLE_OFFSET, 4)});
    Start(song);
    for (int tick = 0; tick < 20; ++tick) {
        PlayerTick();
        EXPECT_LT(Ch().meterPos, 1024u) << tick;
        EXPECT_EQ(Ch().level, 63) << tick;
    }
}

TEST_F(LevelMeter, OffsetPastTheLoopStartEndsTheSampleAtTheEndOfItsData) {
    song.AddSample({.length = 2048, .loopStart = 1500, .loopLength = 548});
    // With 1024 bytes left, the loop start of 1500 lies past them, so there is nowhere to wrap to
    // and the sample ends.
    song.Column(0, {Note(107, 0, NV, FX_SAMPLE_OFFSET, 4)});
    Start(song);
    PlayerTick();
    EXPECT_GE(Ch().meterPos, 1024u);
    const uint32_t end = Ch().meterPos;
    EXPECT_EQ(Levels(3), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(Ch().meterPos, end);
}

// The meter one step at a time, as it reads: wrap or end first, then one byte, then the step.
uint8_t ReferenceMeter(Channel& ch, uint32_t steps) {
    // In 1/256 byte: period 1712 gives 535, just over 2 bytes. A channel at rest has step 0.
    const uint32_t step =
        ch.outputPeriod > 0 ? 916360u / static_cast<uint32_t>(ch.outputPeriod) : 0;
    const bool loops = ch.loopLength > 0;
    const uint64_t nominalEnd = loops ? uint64_t{ch.loopStart} + ch.loopLength : ch.sampleLength;
    const uint64_t dataLeft = ch.sampleData != nullptr && ch.sampleOffset < ch.sampleLength
                                  ? ch.sampleLength - ch.sampleOffset
                                  : 0;
    const uint64_t end = std::min(nominalEnd, dataLeft);
    // With no data left the base is not moved; end is then 0, and the loop below stops before it
    // reads.
    const int8_t* base = ch.sampleData + (dataLeft > 0 ? ch.sampleOffset : 0);
    uint64_t pos = ch.meterPos;
    uint64_t acc = pos * 256;
    int high = 0;
    int low = 255;
    for (uint32_t i = 0; i < steps; ++i) {
        // Wraps only if the loop start lies before the end; otherwise the check below ends the
        // sample.
        if (pos >= end && loops && ch.loopStart < end) {
            pos = ch.loopStart;
            acc = pos * 256;
        }
        if (pos >= end) {
            // 128 is what a silent byte becomes after the + 128 shift, taken here without the
            // volume.
            high = std::max(high, 128);
            low = std::min(low, 128);
            break;
        }
        const int v = ((base[pos] + 128) * ch.volume) >> 6;
        high = std::max(high, v);
        low = std::min(low, v);
        acc += step;
        pos = acc >> 8;
    }
    // Only the whole byte is kept; the next tick starts with a fraction of 0.
    ch.meterPos = static_cast<uint32_t>(pos);
    return static_cast<uint8_t>(high > low ? std::min((high - low) / 4, 63) : 0);
}

struct MeterCase {
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
    uint32_t offset;
    int16_t period;
    uint8_t volume;
    uint16_t tempo;
};

// Ten ticks of each channel against the step-by-step reading: positions and levels agree.
TEST(LevelMeterSteps, AgreesWithTheStepByStepReading) {
    const MeterCase cases[] = {
        {4096, 0, 0, 0, 1712, 64, 125},        {300, 0, 0, 0, 113, 64, 125},
        {300, 0, 0, 0, 113, 40, 32},           {64, 10, 1, 0, 113, 64, 125},
        {64, 10, 3, 0, 57, 33, 255},           {2048, 0, 2048, 1024, 107, 64, 125},
        {2048, 1500, 548, 1024, 107, 64, 125}, {1000, 900, 100, 950, 428, 17, 3},
        {1000, 0, 0, 999, 1, 64, 125},         {1000, 200, 300, 0, 6848, 0, 125},
        {1000, 200, 300, 0, 0, 64, 125},       {1, 0, 1, 0, 300, 64, 125},
        {5000, 4990, 10, 0, 20, 64, 1},        {5000, 0, 0, 6000, 200, 64, 125},
    };
    // Longer than any length in the table; the fixed seed gives the same bytes on every run.
    std::vector<int8_t> data(8192);
    uint32_t seed = 12345;
    for (int8_t& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<int8_t>(seed >> 24);
    }
    ResetPlayer();
    for (const MeterCase& c : cases) {
        Channel fast{};
        fast.sampleData = data.data();
        fast.sampleLength = c.length;
        fast.loopStart = c.loopStart;
        fast.loopLength = c.loopLength;
        fast.sampleOffset = c.offset;
        fast.outputPeriod = c.period;
        fast.volume = c.volume;
        // Copied before the first tick, so both meters start from the same state and then keep
        // their own positions.
        Channel reference = fast;
        player.tempo = c.tempo;
        player.channelCount = 1;
        player.channels[0] = &fast;  // taken back below: the player frees what it holds
        // The same rate as StepsPerTick expects: tempo 125 gives 4000 / 50 = 80, and the lower
        // bound of 1 keeps tempos below 3 from dividing by 0.
        const uint32_t steps = 4000 / std::max<uint32_t>(50u * c.tempo / 125, 1);
        for (int tick = 0; tick < 10; ++tick) {
            UpdateLevels();
            const uint8_t expected = ReferenceMeter(reference, steps);
            ASSERT_EQ(fast.level, expected) << c.length << "/" << c.period << " tick " << tick;
            ASSERT_EQ(fast.meterPos, reference.meterPos) << c.length << "/" << c.period;
        }
    }
    player.channelCount = 0;
    player.channels[0] = nullptr;
    ResetPlayer();
}

}  // namespace
}  // namespace zirk::enginetest
