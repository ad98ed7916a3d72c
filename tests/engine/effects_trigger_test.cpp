// Effects that restart the voice, traced tick by tick: sample offsets, retriggers with and
// without volume changes, and the note delay.
#include "trace_case.h"

namespace zirk::enginetest {
namespace {

// Leaves the volume column empty where a cell needs only its effect; the note then plays at 64, so
// parameter 0x10, which takes 1 off, gives 63.
constexpr uint8_t NV = NO_VOLUME;

std::vector<int64_t> Times(int64_t value, int count) {
    return std::vector<int64_t>(static_cast<size_t>(count), value);
}
using V = std::vector<int64_t>;

// Cells fill consecutive rows of six ticks, or eight where the case ends with 8, with one value
// expected per tick. The offset parameter counts in units of 256, so 4 gives 1024.
// FX_RETRIG_VOLUME holds the volume change in the high nibble and the interval in the low one:
// 0xF3 doubles every three ticks, so 10 becomes 20 on tick 0, 40 on tick 3 and 64 instead of 80 on
// tick 6. Interval 0, as in 0x10, still restarts once, while parameter 0 restarts nothing.
const TraceCase triggerCases[] = {
    {"SampleOffsetSetsTheOffset",
     {Note(C2, 0, NV, FX_SAMPLE_OFFSET, 4)},
     Field::SAMPLE_OFFSET,
     Times(1024, 7)},
    {"SampleOffsetRestartsTheVoiceOnce",
     {Note(C2, 0, NV, FX_SAMPLE_OFFSET, 4)},
     Field::RETRIGGER,
     {1, 0, 0, 0, 0, 0}},
    {"SampleOffsetWithoutNoteRestartsTheVoice",
     {Note(C2, 0), Fx(FX_SAMPLE_OFFSET, 4)},
     Field::RETRIGGER,
     V{1, 0, 0, 0, 0, 0} + V{1, 0, 0, 0, 0, 0}},
    {"SampleOffsetPastTheEndKeepsThePreviousOffset",
     {Note(C2, 0, NV, FX_SAMPLE_OFFSET, 4), Fx(FX_SAMPLE_OFFSET, 0x10)},
     Field::SAMPLE_OFFSET,
     Times(1024, 12)},
    {"SampleOffsetPastTheEndStillRestarts",
     {Note(C2, 0, NV, FX_SAMPLE_OFFSET, 4), Fx(FX_SAMPLE_OFFSET, 0x10)},
     Field::RETRIGGER,
     V{1, 0, 0, 0, 0, 0} + V{1, 0, 0, 0, 0, 0}},
    {"S3mSampleOffsetIsTheSame",
     {Note(C2, 0, NV, FX_S3M_SAMPLE_OFFSET, 7)},
     Field::SAMPLE_OFFSET,
     Times(1792, 2)},
    {"OffsetStaysForLaterNotesUntilAnInstrument",
     {Note(C2, 0, NV, FX_SAMPLE_OFFSET, 4), Note(C2), Note(C2, 0)},
     Field::SAMPLE_OFFSET,
     Times(1024, 12) + Times(0, 6)},

    {"RetrigEveryThreeTicks",
     {Note(C2, 0, NV, FX_RETRIG, 3)},
     Field::RETRIGGER,
     {1, 0, 0, 1, 0, 0}},
    {"RetrigWithoutNoteStartsOnTickZero",
     {Note(C2, 0), Fx(FX_RETRIG, 2)},
     Field::RETRIGGER,
     V{1, 0, 0, 0, 0, 0} + V{1, 0, 1, 0, 1, 0}},
    {"RetrigZeroDoesNothing",
     {Note(C2, 0), Fx(FX_RETRIG, 0)},
     Field::RETRIGGER,
     V{1, 0, 0, 0, 0, 0} + Times(0, 6)},

    {"RetrigVolumeEveryTwoTicksWithoutChange",
     {Note(C2, 0, NV, FX_RETRIG_VOLUME, 0x82)},
     Field::RETRIGGER,
     {1, 0, 1, 0, 1, 0}},
    {"RetrigVolumeEightLeavesTheVolume",
     {Note(C2, 0, 50, FX_RETRIG_VOLUME, 0x82)},
     Field::VOLUME,
     Times(50, 6)},
    {"RetrigVolumeDoublesAtEachRestartUpTo64",
     {Note(C2, 0, 10, FX_RETRIG_VOLUME, 0xF3)},
     Field::VOLUME,
     {20, 20, 20, 40, 40, 40, 64, 64},
     8},
    {"RetrigVolumeDoublesOnItsRestartTicks",
     {Note(C2, 0, 10, FX_RETRIG_VOLUME, 0xF3)},
     Field::RETRIGGER,
     {1, 0, 0, 1, 0, 0, 1, 0},
     8},
    {"RetrigVolumeIntervalZeroRestartsOnce",
     {Note(C2, 0, NV, FX_RETRIG_VOLUME, 0x10)},
     Field::RETRIGGER,
     {1, 0, 0, 0, 0, 0}},
    {"RetrigVolumeIntervalZeroChangesTheVolumeOnce",
     {Note(C2, 0, NV, FX_RETRIG_VOLUME, 0x10)},
     Field::VOLUME,
     Times(63, 6)},
    {"RetrigVolumeZeroDoesNothing",
     {Note(C2, 0), Fx(FX_RETRIG_VOLUME, 0)},
     Field::RETRIGGER,
     V{1, 0, 0, 0, 0, 0} + Times(0, 6)},
    {"RetrigVolumeSubtractionBottomsOut",
     {Note(C2, 0, 10, FX_RETRIG_VOLUME, 0x51)},
     Field::VOLUME,
     {0, 0}},

    {"NoteDelayStartsTheNoteOnItsTick",
     {Note(C2, 0, NV, FX_NOTE_DELAY, 2)},
     Field::RETRIGGER,
     {0, 0, 1, 0, 0, 0, 0}},
    {"NoteDelayedNoteHasItsPeriodFromTickZero",
     {Note(1000, 0, NV, FX_NOTE_DELAY, 2)},
     Field::PERIOD,
     Times(1000, 3)},
    {"NoteDelayAtTheSpeedNeverStarts",
     {Note(C2, 0, NV, FX_NOTE_DELAY, 6)},
     Field::RETRIGGER,
     Times(0, 7)},
};

class TriggerEffects : public EffectTrace {};
TEST_P(TriggerEffects, Trace) {
    RunCase();
}
// GoogleTest rejects duplicate names from CaseName and accepts only letters, digits and
// underscores in them.
INSTANTIATE_TEST_SUITE_P(Trigger, TriggerEffects, ::testing::ValuesIn(triggerCases), CaseName);

// FX_RETRIG_VOLUME's volume change by its high nibble, on the restart of tick 0.
struct VolumeChange {
    uint8_t nibble;
    uint8_t from;
    uint8_t to;
};

class RetrigVolumeChange : public EngineTest, public ::testing::WithParamInterface<VolumeChange> {};

TEST_P(RetrigVolumeChange, OnTickZero) {
    const VolumeChange c = GetParam();
    ModuleFixture song;
    song.AddSample();
    // The low nibble of 1 is the restart interval and also keeps the parameter from being 0, which
    // would do nothing: nibble 0 gives 0x01 and nibble 15 gives 0xF1.
    song.Column(0,
                {Note(C2, 0, c.from, FX_RETRIG_VOLUME, static_cast<uint8_t>(c.nibble << 4 | 1))});
    Start(song);
    PlayerTick();
    EXPECT_EQ(Ch().volume, c.to);
    // Read from the card's writes, not from the channel's flag, so it shows that the restart
    // reached the voice even where the volume stays at 30.
    EXPECT_TRUE(LastUpdateStarted(0));
}

// From 30, nibbles 1 to 5 take off 1, 2, 4, 8 and 16 and 9 to 13 add the same; 6 gives two thirds,
// 7 half, 14 three halves and 15 double. The rows from 31 show rounding down: 62 / 3 is 20 and 93
// / 2 is 46. The last rows reach the limits, such as 10 - 16 held at 0 and 60 + 16 at 64.
INSTANTIATE_TEST_SUITE_P(
    Table, RetrigVolumeChange,
    ::testing::Values(VolumeChange{0, 30, 30}, VolumeChange{1, 30, 29}, VolumeChange{2, 30, 28},
                      VolumeChange{3, 30, 26}, VolumeChange{4, 30, 22}, VolumeChange{5, 30, 14},
                      VolumeChange{6, 30, 20}, VolumeChange{7, 30, 15}, VolumeChange{8, 30, 30},
                      VolumeChange{9, 30, 31}, VolumeChange{10, 30, 32}, VolumeChange{11, 30, 34},
                      VolumeChange{12, 30, 38}, VolumeChange{13, 30, 46}, VolumeChange{14, 30, 45},
                      VolumeChange{15, 30, 60}, VolumeChange{6, 31, 20}, VolumeChange{7, 31, 15},
                      VolumeChange{14, 31, 46}, VolumeChange{5, 10, 0}, VolumeChange{13, 60, 64},
                      VolumeChange{15, 40, 64}, VolumeChange{14, 60, 64}));

}  // namespace
}  // namespace zirk::enginetest
