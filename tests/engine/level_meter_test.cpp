// The level meter: the swing of the volume-scaled sample over a tick, the end of a sample, loops,
// the step per tempo, and reads that must stay inside the sample's data whatever the offset.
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

const SampleSpec FULL_SWING_LOOP{.length = 4096, .loopStart = 0, .loopLength = 4096};

TEST_F(LevelMeter, FullSwingAtFullVolumeReads63) {
    PlayNote(FULL_SWING_LOOP, Note(C2, 0));
    EXPECT_EQ(Ch().level, 63);
    EXPECT_EQ(Levels(3), (std::vector<int64_t>{63, 63, 63}));
}

TEST_F(LevelMeter, HalfVolumeHalvesTheSwing) {
    PlayNote(FULL_SWING_LOOP, Note(C2, 0, 32));
    EXPECT_EQ(Ch().level, 31);
}

TEST_F(LevelMeter, SilenceReadsZero) {
    PlayNote({.length = 512, .data = {0}}, Note(C2, 0));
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
    song.module().initialTempo = 20000;
    PlayNote(FULL_SWING_LOOP, Note(C2, 0));
    EXPECT_EQ(Ch().level, 0);
    EXPECT_EQ(Ch().meterPos, 0u);
}

TEST_F(LevelMeter, SampleEndingWithinATickCountsItsBytesWithSilenceThenReadsZero) {
    PlayNote({.length = 100, .data = {127}}, Note(C2, 0));
    EXPECT_EQ(Ch().level, (255 - 128) / 4);
    EXPECT_EQ(Ch().meterPos, 100u);
    EXPECT_EQ(Levels(2), (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(Ch().meterPos, 100u);
}

TEST_F(LevelMeter, LoopWrapsToItsStartAndGoesOnFromThereNextTick) {
    PlayNote({.length = 200, .loopStart = 100, .loopLength = 100}, Note(C2, 0));
    EXPECT_EQ(Ch().meterPos, 167u);
    PlayerTick();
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
    EXPECT_EQ(Ch().meterPos, 334u);
    PlayerTick();
    EXPECT_EQ(Ch().meterPos, 167u);
}

// The loop counts from the sample's start, the meter from the offset: the end then lies past the
// data, and reading stops where the data ends.
TEST_F(LevelMeter, OffsetLoopingSampleWrapsAtTheEndOfItsData) {
    song.AddSample({.length = 2048, .loopStart = 0, .loopLength = 2048});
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
    song.Column(0, {Note(107, 0, NV, FX_SAMPLE_OFFSET, 4)});
    Start(song);
    PlayerTick();
    EXPECT_GE(Ch().meterPos, 1024u);
    const uint32_t end = Ch().meterPos;
    EXPECT_EQ(Levels(3), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(Ch().meterPos, end);
}

}  // namespace
}  // namespace zirk::enginetest
