// Row decoding: which notes start a voice, which instrument data a channel takes, cell volumes,
// kept effects, the song-end silencing and the silent-loop rule.
#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

// Decodes hand-written rows and compares the channel fields and voice starts that come out. Each
// test lists the cells of channel 0 from row 0 down; the fixture sets speed 1, so one tick decodes
// one row and the checks can follow row by row. Two instruments are at hand: 0 has no loop and
// volume 40, while 1 loops and has volume 20. SilentLoops adds the zero-volume flag to the same
// setup.
constexpr uint8_t NI = NO_INSTRUMENT;
constexpr uint8_t NV = NO_VOLUME;

class RowDecoder : public EngineTest {
  protected:
    RowDecoder() {
        song.AddSample({.length = 2048, .volume = 40, .c2Speed = 8363});
        song.AddSample(
            {.length = 1000, .volume = 20, .c2Speed = 70000, .loopStart = 100, .loopLength = 800});
        song.module().initialSpeed = 1;
    }
    ModuleFixture song;
};

TEST_F(RowDecoder, NoteWithInstrumentStartsTheVoiceWithTheSamplesData) {
    song.Column(0, {Note(C2, 1)});
    Start(song);
    PlayerTick();
    const Sample& sample = *song.module().instruments[1]->samples[0];
    EXPECT_EQ(Ch().period, C2);
    EXPECT_TRUE(LastUpdateStarted(0));
    EXPECT_EQ(Ch().instrument, 1);
    EXPECT_EQ(Ch().sampleLength, 1000u);
    EXPECT_EQ(Ch().loopStart, 100u);
    EXPECT_EQ(Ch().loopLength, 800u);
    EXPECT_EQ(Ch().volume, 20);
    EXPECT_EQ(Ch().noteVolume, 20);
    // The channel keeps the low 16 bits of the rate: 70000 - 65536 = 4464.
    EXPECT_EQ(Ch().c2Speed, 70000 & 0xFFFF);
    EXPECT_EQ(Ch().sampleData, sample.data);
    EXPECT_EQ(Ch().sampleOffset, 0u);
}

TEST_F(RowDecoder, SlideToNoteNoteOnlySetsTheTargetButTheInstrumentStillLoads) {
    song.Column(0, {Note(C2, 0), Note(1500, 1, NV, FX_SLIDE_TO_NOTE, 0),
                    Note(1400, NI, NV, FX_SLIDE_NOTE_VOLUME, 0)});
    Start(song);
    PlayerTick();
    PlayerTick();
    EXPECT_EQ(Ch().targetPeriod, 1500);
    EXPECT_EQ(Ch().period, C2);
    EXPECT_FALSE(LastUpdateStarted(0));
    // One start in total, from row 0: a slide to a note moves the target while the voice keeps
    // sounding.
    EXPECT_EQ(VoiceStarts(0), 1u);
    EXPECT_EQ(Ch().instrument, 1);
    EXPECT_EQ(Ch().volume, 20);
    PlayerTick();
    EXPECT_EQ(Ch().targetPeriod, 1400);
    EXPECT_EQ(VoiceStarts(0), 1u);
}

TEST_F(RowDecoder, NoteWithoutInstrumentRestartsTheCurrentSampleAtItsVolumeAndOffset) {
    // Row 0 sets the offset to 2 * 256 = 512 and row 1 the volume to 12. Row 2 names no
    // instrument, so it restarts the voice with both instead of returning to the sample's volume
    // 40 and offset 0.
    song.Column(0, {Note(C2, 0, 30, FX_SAMPLE_OFFSET, 2), Fx(FX_SET_VOLUME, 12), Note(1000)});
    Start(song);
    PlayerTick();
    PlayerTick();
    PlayerTick();
    EXPECT_EQ(Ch().period, 1000);
    EXPECT_TRUE(LastUpdateStarted(0));
    EXPECT_EQ(Ch().instrument, 0);
    EXPECT_EQ(Ch().volume, 12);
    EXPECT_EQ(Ch().sampleOffset, 512u);
}

TEST_F(RowDecoder, NoteOffChangesNothingButTheCellsOtherFieldsApply) {
    song.Column(0, {Note(C2, 0), Note(PERIOD_NOTE_OFF, 1, 33, FX_SET_CHANNEL_PAN, 3)});
    Start(song);
    PlayerTick();
    PlayerTick();
    EXPECT_EQ(Ch().period, C2);
    EXPECT_EQ(VoiceStarts(0), 1u);
    EXPECT_EQ(Ch().instrument, 1);
    EXPECT_EQ(Ch().volume, 33);
    EXPECT_EQ(Ch().pan, 48);
}

TEST_F(RowDecoder, InvalidInstrumentsAreIgnored) {
    song.module().instrumentCount = 3;
    auto empty = std::make_unique<Instrument>();  // slot 2: no sample
    song.module().instruments[2] = empty.get();
    // With a count of 3, slots 0 to 2 exist: 2 has no sample, 3 is the first past the end and 200
    // is far past it. The notes still play, on instrument 0.
    song.Column(0, {Note(C2, 0), Note(1000, 2), Note(900, 3), Note(800, 200)});
    Start(song);
    for (int row = 0; row < 4; ++row) {
        PlayerTick();
        EXPECT_EQ(Ch().instrument, 0) << row;
        EXPECT_EQ(Ch().sampleLength, 2048u) << row;
        EXPECT_EQ(Ch().volume, 40) << row;
    }
    EXPECT_EQ(Ch().period, 800);
    EXPECT_EQ(VoiceStarts(0), 4u);
    StopPlaying();
}

TEST_F(RowDecoder, InstrumentAloneLoadsButDoesNotRestart) {
    song.Column(0, {Note(C2, 0), Note(PERIOD_NONE, 1)});
    Start(song);
    PlayerTick();
    PlayerTick();
    EXPECT_EQ(Ch().instrument, 1);
    EXPECT_EQ(VoiceStarts(0), 1u);
}

TEST_F(RowDecoder, CellVolumeOverridesTheSampleAndIsCutAt64) {
    // 70 is cut to 64. The 0 in the next row is a real volume; a cell without one carries
    // NO_VOLUME.
    song.Column(0, {Note(C2, 0, 70), Note(C2, 0, 0)});
    Start(song);
    PlayerTick();
    EXPECT_EQ(Ch().volume, 64);
    EXPECT_EQ(Ch().noteVolume, 64);
    PlayerTick();
    EXPECT_EQ(Ch().volume, 0);
}

TEST_F(RowDecoder, KeepEffectContinuesTheRunningEffectWithTheNewParameter) {
    // The kept vibrato takes 0x21 as speed 2 and depth 1. FX_NONE in row 2 ends it, yet its
    // parameter 0x55 is still stored.
    song.Column(0,
                {Note(C2, 0, NV, FX_VIBRATO, 0x44), Fx(FX_KEEP_EFFECT, 0x21), Fx(FX_NONE, 0x55)});
    Start(song);
    PlayerTick();
    PlayerTick();
    EXPECT_EQ(Ch().effect, FX_VIBRATO);
    EXPECT_EQ(Ch().rowEffect, FX_VIBRATO);
    EXPECT_EQ(Ch().param, 0x21);
    EXPECT_EQ(Ch().vibratoSpeed, 2);
    EXPECT_EQ(Ch().vibratoDepth, 1);
    PlayerTick();
    EXPECT_EQ(Ch().effect, FX_NONE);
    EXPECT_EQ(Ch().param, 0x55);
}

TEST_F(RowDecoder, OneShotEffectEndsButTheRowEffectStaysOnShow) {
    song.Column(0, {Note(C2, 0, NV, FX_FINE_SLIDE_UP, 1)});
    Start(song);
    PlayerTick();
    // The fine slide is finished on the row's first tick, so effect is cleared while rowEffect
    // keeps the code.
    EXPECT_EQ(Ch().effect, FX_NONE);
    EXPECT_EQ(Ch().rowEffect, FX_FINE_SLIDE_UP);
}

TEST_F(RowDecoder, NewNoteResetsWavePositionsOnlyForWaveformsFourToSeven) {
    // Speed 8 moves a wave by 8 * 4 = 32 in the one tick its effect runs. Rows 3 and 4 then select
    // waveforms 4 and 6, so the note of row 5 resets both positions.
    song.Column(0, {Note(C2, 0, NV, FX_VIBRATO, 0x81), Note(C2, NI, NV, FX_TREMOLO, 0x81), Note(C2),
                    Fx(FX_VIBRATO_WAVEFORM, 4), Fx(FX_TREMOLO_WAVEFORM, 6), Note(C2)});
    Start(song);
    Ticks(3);
    EXPECT_EQ(Ch().vibratoPos, 32);  // waveform 0: the new note of row 2 kept it
    EXPECT_EQ(Ch().tremoloPos, 32);
    Ticks(3);
    EXPECT_EQ(Ch().vibratoPos, 0);
    EXPECT_EQ(Ch().tremoloPos, 0);
}

TEST_F(RowDecoder, AfterTheSongEndsEveryRowSilencesEveryChannel) {
    song.Column(0, {Note(C2, 1, 50, FX_VIBRATO, 0x44), Note(C2, 1, 50, FX_VIBRATO, 0x44)});
    Start(song);
    PlayerTick();
    player.stopRequested = 1;
    PlayerTick();
    EXPECT_EQ(Ch().period, 0);
    EXPECT_EQ(Ch().instrument, 0);
    EXPECT_EQ(Ch().volume, 0);
    EXPECT_EQ(Ch().noteVolume, 0);
    EXPECT_EQ(Ch().effect, FX_NONE);
    EXPECT_EQ(Ch().rowEffect, FX_NONE);
    EXPECT_EQ(Ch().param, 0);
    // The silence has to reach the card too, so the voice is restarted at frequency 0, whatever
    // note and volume the cell holds.
    EXPECT_TRUE(LastUpdateStarted(0));
    EXPECT_EQ(Ch().frequency, 0u);
}

class SilentLoops : public RowDecoder {
  protected:
    void Play(std::initializer_list<PatternCell> cells, uint8_t optimize) {
        // Must be set before Start, which copies the flag into the player.
        song.module().zeroVolumeOptimize = optimize;
        song.Column(0, cells);
        Start(song);
    }
};

TEST_F(SilentLoops, TwoSilentRowsOfALoopingSampleStopIt) {
    Play({Note(C2, 1, 0), Fx(FX_NONE, 0), Fx(FX_NONE, 0), Fx(FX_SET_VOLUME, 5), Note(900)}, 1);
    PlayerTick();
    EXPECT_EQ(Ch().silentRows, 1);
    EXPECT_EQ(Ch().period, C2);
    PlayerTick();
    EXPECT_EQ(Ch().silentRows, 2);
    // The second silent row clears the period, which stops the voice; the count goes on rising
    // while the volume is 0.
    EXPECT_EQ(Ch().period, 0);
    EXPECT_EQ(Ch().frequency, 0u);
    PlayerTick();
    EXPECT_EQ(Ch().silentRows, 3);
    PlayerTick();  // the volume is counted before the row's effects: still silent
    EXPECT_EQ(Ch().silentRows, 4);
    EXPECT_EQ(Ch().volume, 5);
    // Row 4 names no instrument, so it plays at the volume 5 left by row 3 and the count returns
    // to 0.
    PlayerTick();
    EXPECT_EQ(Ch().silentRows, 0);
    EXPECT_EQ(Ch().period, 900);
}

TEST_F(SilentLoops, AnAudibleRowResetsTheCount) {
    Play({Note(C2, 1, 0), Note(C2, 1, 10), Note(C2, 1, 0), Note(C2, 1, 0)}, 1);
    // The count runs 1, 0, 1, 2 over the four rows, so the cut comes on the last.
    Ticks(2);
    EXPECT_EQ(Ch().silentRows, 0);
    Ticks(2);
    EXPECT_EQ(Ch().silentRows, 2);
    EXPECT_EQ(Ch().period, 0);
}

TEST_F(SilentLoops, ASampleWithoutLoopIsNeverCut) {
    Play({Note(C2, 0, 0), Fx(FX_NONE, 0), Fx(FX_NONE, 0)}, 1);
    Ticks(3);
    EXPECT_EQ(Ch().silentRows, 0);
    EXPECT_EQ(Ch().period, C2);
}

TEST_F(SilentLoops, WithoutTheFlagNothingIsCounted) {
    Play({Note(C2, 1, 0), Fx(FX_NONE, 0), Fx(FX_NONE, 0)}, 0);
    Ticks(3);
    EXPECT_EQ(Ch().silentRows, 0);
    EXPECT_EQ(Ch().period, C2);
}

}  // namespace
}  // namespace zirk::enginetest
