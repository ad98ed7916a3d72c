// How long each effect code runs: one-shots end after acting while the row keeps showing them,
// continuous effects run for the whole row, and the codes without an action change nothing.
#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

class EffectLifetime : public EngineTest, public ::testing::WithParamInterface<uint8_t> {
  protected:
    // Puts one note with volume 40 and the effect under test on row 0 and starts the song without
    // ticking, so each test decides how many ticks pass before it looks.
    void PlayRow(uint8_t code, uint8_t param) {
        song.AddSample();
        song.Column(0, {Note(C2, 0, 40, code, param)});
        Start(song);
    }
    // A member, so that the song still exists when the tests tick after PlayRow has returned.
    ModuleFixture song{1, 2};
};

class OneShot : public EffectLifetime {};

// Two fields hold the code: `effect` is what still runs and is cleared once the one-shot has
// acted, while `rowEffect` keeps the code as written in the row.
TEST_P(OneShot, EndsOnTickZeroAndTheRowStillShowsIt) {
    PlayRow(GetParam(), 1);
    PlayerTick();
    EXPECT_EQ(Ch().effect, FX_NONE);
    EXPECT_EQ(Ch().rowEffect, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codes, OneShot,
                         ::testing::Values(FX_SAMPLE_OFFSET, FX_POSITION_JUMP, FX_SET_VOLUME,
                                           FX_PATTERN_BREAK, FX_SET_TEMPO, FX_FINE_SLIDE_UP,
                                           FX_FINE_SLIDE_DOWN, FX_GLISSANDO, FX_VIBRATO_WAVEFORM,
                                           FX_SET_FINETUNE, FX_PATTERN_LOOP, FX_TREMOLO_WAVEFORM,
                                           FX_FINE_VOLUME_UP, FX_FINE_VOLUME_DOWN, FX_PATTERN_DELAY,
                                           FX_SET_BPM, FX_EXTRA_FINE_SLIDE_UP,
                                           FX_EXTRA_FINE_SLIDE_DOWN, FX_S3M_SAMPLE_OFFSET,
                                           FX_SET_GLOBAL_VOLUME, FX_SET_CHANNEL_PAN));

class EndsOnItsTick : public EffectLifetime {};

// With parameter 3, ticks 0, 1 and 2 leave the effect running, and the fourth call, which is tick
// 3, ends it.
TEST_P(EndsOnItsTick, RunsUntilTheTickOfItsParameter) {
    PlayRow(GetParam(), 3);
    Ticks(3);
    EXPECT_EQ(Ch().effect, GetParam());
    PlayerTick();
    EXPECT_EQ(Ch().effect, FX_NONE);
}

INSTANTIATE_TEST_SUITE_P(Codes, EndsOnItsTick, ::testing::Values(FX_NOTE_CUT, FX_NOTE_DELAY));

class Continuous : public EffectLifetime {};

// Six ticks are one whole row at the starting speed of 6. The parameter 0x11 has both of its
// digits nonzero, for the effects that read them separately.
TEST_P(Continuous, RunsForTheWholeRow) {
    PlayRow(GetParam(), 0x11);
    Ticks(6);
    EXPECT_EQ(Ch().effect, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codes, Continuous,
                         ::testing::Values(FX_NONE, FX_ARPEGGIO, FX_SLIDE_UP, FX_SLIDE_DOWN,
                                           FX_SLIDE_TO_NOTE, FX_VIBRATO, FX_SLIDE_NOTE_VOLUME,
                                           FX_VIBRATO_VOLUME, FX_TREMOLO, FX_BLANK_9,
                                           FX_VOLUME_SLIDE, FX_BLANK_15, FX_SET_FILTER, FX_BLANK_25,
                                           FX_RETRIG, FX_INVERT_LOOP, FX_TREMOR, FX_RETRIG_VOLUME,
                                           FX_FINE_VIBRATO));

class WithoutAction : public EffectLifetime {};

// The parameter 0xFF has every bit set, so a code that did use its parameter would be likely to
// show in the state.
TEST_P(WithoutAction, ChangesNothing) {
    PlayRow(GetParam(), 0xFF);
    // Gathers the channel's pitch, volume, pan and offset with the player's speed, tempo, order,
    // delay and global volume, so that one comparison covers them all.
    const auto state = [this] {
        const Channel& ch = Ch();
        return std::vector<int64_t>{
            ch.period,    ch.outputPeriod, ch.frequency,        ch.volume,
            ch.pan,       ch.sampleOffset, ch.c2Speed,          player.speed,
            player.tempo, player.order,    player.patternDelay, player.globalVolume};
    };
    // The note itself starts on tick 0, so the reference state is taken after that tick.
    PlayerTick();
    const std::vector<int64_t> first = state();
    // The values stand in the order of the lambda: the note's period twice, its frequency 8363,
    // the volume 40 from the cell, then values that the cell doesn't set.
    EXPECT_EQ(first, (std::vector<int64_t>{C2, C2, 8363, 40, 64, 0, 8363, 6, 125, 0, 0, 64}));
    // Ticks 1 to 5 finish the row. The start check stands inside the loop because tick 0 does
    // start the note.
    for (int tick = 1; tick < 6; ++tick) {
        PlayerTick();
        EXPECT_EQ(state(), first) << tick;
        EXPECT_FALSE(LastUpdateStarted(0));
    }
}

// FX_KEEP_EFFECT on a fresh channel keeps its FX_NONE; codes above 42 come only from damage.
INSTANTIATE_TEST_SUITE_P(Codes, WithoutAction,
                         ::testing::Values(FX_NONE, FX_BLANK_9, FX_BLANK_15, FX_SET_FILTER,
                                           FX_BLANK_25, FX_INVERT_LOOP, FX_KEEP_EFFECT, 43, 99,
                                           255));

}  // namespace
}  // namespace zirk::enginetest
