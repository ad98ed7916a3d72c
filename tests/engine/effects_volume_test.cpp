// Volume effects, traced tick by tick: slides and fast slides, set and fine volume, tremolo,
// tremor, note cut, the combined slide effects, global volume and channel pan.
#include "trace_case.h"

namespace zirk::enginetest {
namespace {

// Marks a row that brings a note without an instrument: in the slide cases the volume of 20 set on
// row 0 then lasts through row 1, as Times(20, 12) expects.
constexpr uint8_t NI = NO_INSTRUMENT;
// Notes with an empty volume column start at 64 in these traces, as NoteCutOnItsTick shows before
// the cut and SetVolumeAbove64IsIgnored after the ignored 65.
constexpr uint8_t NV = NO_VOLUME;

// Times(32, 7) covers a six-tick row and the first tick of the next, so it also shows that the
// value outlasts the effect's row.
std::vector<int64_t> Times(int64_t value, int count) {
    // The parentheses matter: braces would select the constructor that takes a list of elements,
    // not the one that makes count copies.
    return std::vector<int64_t>(static_cast<size_t>(count), value);
}
using V = std::vector<int64_t>;

// FX_VOLUME_SLIDE skips tick 0 unless fastVolumeSlides is set: 0x31 adds 3 on ticks 1 to 5, from
// 10 to 25, while 0x02 in the fast case already gives 8 on tick 0. Tremolo swings around the
// note's volume, not the slid one: 0x84 adds 11, 15, 11, 0 and -11 to 32, and results are held to
// 0..64. Tremor 0x32 sounds for three ticks and is silent for two. The remembered pitch slide of 2
// moves 8 per tick, so 1712 reaches 1616 after twelve ticks. Pan is the low nibble times 16.
const TraceCase volumeCases[] = {
    {"VolumeSlideDownActsAfterTickZero",
     {Note(C2, 0, 10, FX_VOLUME_SLIDE, 0x0F)},
     Field::VOLUME,
     {10, 0, 0, 0, 0, 0}},
    {"VolumeSlideUpIgnoresTheLowNibble",
     {Note(C2, 0, 10, FX_VOLUME_SLIDE, 0x31)},
     Field::VOLUME,
     {10, 13, 16, 19, 22, 25}},
    {"VolumeSlideUpStopsAt64",
     {Note(C2, 0, 60, FX_VOLUME_SLIDE, 0x30)},
     Field::VOLUME,
     {60, 63, 64, 64, 64, 64}},
    {"FastVolumeSlidesActOnTickZero",
     {Note(C2, 0, 10, FX_VOLUME_SLIDE, 0x02)},
     Field::VOLUME,
     {8, 6, 4, 2, 0, 0},
     6,
     [](Module& m) { m.fastVolumeSlides = 1; }},
    {"VolumeSlideRemembersItsParameter",
     {Note(C2, 0, 10, FX_VOLUME_SLIDE, 0x20), Fx(FX_VOLUME_SLIDE, 0)},
     Field::VOLUME,
     {10, 12, 14, 16, 18, 20, 20, 22, 24, 26, 28, 30}},

    {"SetVolume", {Note(C2, 0, NV, FX_SET_VOLUME, 0x20)}, Field::VOLUME, Times(32, 7)},
    {"SetVolumeAbove64IsIgnored",
     {Note(C2, 0, NV, FX_SET_VOLUME, 65)},
     Field::VOLUME,
     Times(64, 2)},
    {"FineVolumeUpStopsAt64", {Note(C2, 0, 60, FX_FINE_VOLUME_UP, 5)}, Field::VOLUME, Times(64, 3)},
    {"FineVolumeDownActsOnce",
     {Note(C2, 0, 10, FX_FINE_VOLUME_DOWN, 3)},
     Field::VOLUME,
     Times(7, 7)},
    {"FineVolumeDownBottomsOutAtZero",
     {Note(C2, 0, 3, FX_FINE_VOLUME_DOWN, 5)},
     Field::VOLUME,
     Times(0, 2)},

    {"TremoloSineAroundTheNoteVolume",
     {Note(C2, 0, 32, FX_TREMOLO, 0x84)},
     Field::VOLUME,
     {32, 43, 47, 43, 32, 21}},
    {"TremoloSquareClampsAtBothEnds",
     {Note(C2, 0, 32, FX_TREMOLO_WAVEFORM, 2), Fx(FX_TREMOLO, 0x8F)},
     Field::VOLUME,
     Times(32, 6) + V{64, 64, 64, 64, 0, 0}},
    {"TremoloOnAQuietNoteBottomsOutAtZero",
     {Note(C2, 0, 10, FX_TREMOLO_WAVEFORM, 2), Fx(FX_TREMOLO, 0x8F)},
     Field::VOLUME,
     Times(10, 6) + V{64, 64, 64, 64, 0, 0}},
    {"TremoloCentreIsTheNoteVolumeNotTheSlidVolume",
     {Note(C2, 0, 32, FX_VOLUME_SLIDE, 0x0F), Fx(FX_TREMOLO, 0x84)},
     Field::VOLUME,
     V{32, 17, 2, 0, 0, 0} + V{32, 43, 47, 43, 32, 21}},

    {"TremorThreeOnTwoOff",
     {Note(C2, 0, 40, FX_TREMOR, 0x32)},
     Field::VOLUME,
     {40, 40, 40, 0, 0, 40, 40, 40},
     8},
    {"TremorDoesNotRestoreTheVolumeOnTickZero",
     {Note(C2, 0, 40, FX_TREMOR, 0x21), Fx(FX_TREMOR, 0)},
     Field::VOLUME,
     {40, 40, 0, 0, 0, 0},
     3},
    {"TremorRestartsEachRowSounding",
     {Note(C2, 0, 40, FX_TREMOR, 0x21), Note(C2, NI, 40, FX_TREMOR, 0)},
     Field::VOLUME,
     {40, 40, 0, 40, 40, 0},
     3},

    {"NoteCutOnItsTick",
     {Note(C2, 0, NV, FX_NOTE_CUT, 3)},
     Field::VOLUME,
     {64, 64, 64, 0, 0, 0, 0}},
    {"NoteCutZeroCutsOnTickZero", {Note(C2, 0, NV, FX_NOTE_CUT, 0)}, Field::VOLUME, Times(0, 2)},
    {"NoteCutAtTheSpeedNeverCuts", {Note(C2, 0, NV, FX_NOTE_CUT, 6)}, Field::VOLUME, Times(64, 7)},

    {"SlideNoteVolumeSlidesThePitchAtTheRememberedSpeed",
     {Note(C2, 0, 20), Note(1500, NI, NV, FX_SLIDE_TO_NOTE, 2), Fx(FX_SLIDE_NOTE_VOLUME, 0x20)},
     Field::PERIOD,
     Times(1712, 6) + V{1704, 1696, 1688, 1680, 1672, 1664, 1656, 1648, 1640, 1632, 1624, 1616}},
    {"SlideNoteVolumeSlidesTheVolume",
     {Note(C2, 0, 20), Note(1500, NI, NV, FX_SLIDE_TO_NOTE, 2), Fx(FX_SLIDE_NOTE_VOLUME, 0x20)},
     Field::VOLUME,
     Times(20, 12) + V{20, 22, 24, 26, 28, 30}},
    {"SlideNoteVolumeNoteSetsTheTarget",
     {Note(C2, 0, 20), Note(1680, NI, NV, FX_SLIDE_NOTE_VOLUME, 0x01), Fx(FX_SLIDE_NOTE_VOLUME, 0)},
     Field::PERIOD,
     Times(1712, 6) + Times(1712, 6)},
    {"VibratoVolumeRunsTheRememberedVibrato",
     {Note(C2, 0, 20, FX_VIBRATO_WAVEFORM, 2), Fx(FX_VIBRATO, 0x8F), Fx(FX_VIBRATO_VOLUME, 0x02)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6) + V{1828, 1828, 1828, 1828, 1596, 1596, 1596, 1596, 1828, 1828, 1828, 1828}},
    {"VibratoVolumeSlidesTheVolume",
     {Note(C2, 0, 20, FX_VIBRATO_WAVEFORM, 2), Fx(FX_VIBRATO, 0x8F), Fx(FX_VIBRATO_VOLUME, 0x02)},
     Field::VOLUME,
     Times(20, 12) + V{20, 18, 16, 14, 12, 10}},

    {"SetGlobalVolume", {Fx(FX_SET_GLOBAL_VOLUME, 0x30)}, Field::GLOBAL_VOLUME, {48}},
    {"SetGlobalVolumeStopsAt64", {Fx(FX_SET_GLOBAL_VOLUME, 0x50)}, Field::GLOBAL_VOLUME, {64}},
    {"SetChannelPan", {Fx(FX_SET_CHANNEL_PAN, 5)}, Field::PAN, {80, 80}},
    {"SetChannelPanUsesTheLowNibble", {Fx(FX_SET_CHANNEL_PAN, 0x1F)}, Field::PAN, {240}},
};

// The empty subclass gives these cases a suite of their own. A TEST_P runs with every
// instantiation of its suite, so tables that shared one suite would run under each other's tests.
class VolumeEffects : public EffectTrace {};
TEST_P(VolumeEffects, Trace) {
    RunCase();
}
INSTANTIATE_TEST_SUITE_P(Volume, VolumeEffects, ::testing::ValuesIn(volumeCases), CaseName);

}  // namespace
}  // namespace zirk::enginetest
