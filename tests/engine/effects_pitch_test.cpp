// Pitch effects, traced tick by tick: arpeggio, the six slides and their shared memory, slide to
// note and glissando, vibrato shapes, finetune, and the period-to-frequency output.
#include "trace_case.h"

namespace zirk::enginetest {
namespace {

// Used in the slide-to-note cells, whose period is a target to slide to, with no instrument named
// beside it.
constexpr uint8_t NI = NO_INSTRUMENT;
constexpr uint8_t NV = NO_VOLUME;

// Builds a run of equal values, mostly a whole row of six ticks, to be joined with the values of
// the next row. The parentheses matter: braces would select the constructor that takes a list of
// elements, not the one that takes a count and a value.
std::vector<int64_t> Times(int64_t value, int count) {
    return std::vector<int64_t>(static_cast<size_t>(count), value);
}

// The expected values are one per tick, six to a row; a seventh is tick 0 of the next row. Plain
// and fine slides move the period by four times the parameter, extra fine ones by the parameter
// itself. A plain slide skips tick 0, so parameter 2 takes 1712 down by 5 * 8 to 1672, while the
// fine slide gives 1704 at once. Arpeggio 0x47 cycles through the note, four semitones up and
// seven up. Frequencies are 8363 * 1712 / period without the fraction: period 453 gives 31605.
const TraceCase pitchCases[] = {
    {"ArpeggioFourAndSeven",
     {Note(C2, 0, NV, FX_ARPEGGIO, 0x47)},
     Field::OUTPUT_PERIOD,
     {1712, 1355, 1140, 1712, 1355, 1140}},
    {"ArpeggioThreeAndOctave",
     {Note(C2, 0, NV, FX_ARPEGGIO, 0x3C)},
     Field::OUTPUT_PERIOD,
     {1712, 1440, 856, 1712, 1440, 856}},
    {"ArpeggioLeavesTheNotePeriod",
     {Note(C2, 0, NV, FX_ARPEGGIO, 0x47)},
     Field::PERIOD,
     Times(1712, 6)},

    {"SlideUpActsAfterTickZero",
     {Note(C2, 0, NV, FX_SLIDE_UP, 2)},
     Field::PERIOD,
     {1712, 1704, 1696, 1688, 1680, 1672, 1672}},
    {"SlideDownActsAfterTickZero",
     {Note(C2, 0, NV, FX_SLIDE_DOWN, 2)},
     Field::PERIOD,
     {1712, 1720, 1728, 1736, 1744, 1752, 1752}},
    {"FineSlideUpOnceOnTickZero",
     {Note(C2, 0, NV, FX_FINE_SLIDE_UP, 2)},
     Field::PERIOD,
     Times(1704, 7)},
    {"FineSlideDownOnceOnTickZero",
     {Note(C2, 0, NV, FX_FINE_SLIDE_DOWN, 2)},
     Field::PERIOD,
     Times(1720, 7)},
    {"ExtraFineSlideUpByTheParameter",
     {Note(C2, 0, NV, FX_EXTRA_FINE_SLIDE_UP, 2)},
     Field::PERIOD,
     Times(1710, 7)},
    {"ExtraFineSlideDownByTheParameter",
     {Note(C2, 0, NV, FX_EXTRA_FINE_SLIDE_DOWN, 2)},
     Field::PERIOD,
     Times(1714, 7)},
    {"PlainSlideRepeatsARememberedOneShot",
     {Note(C2, 0, NV, FX_FINE_SLIDE_DOWN, 2), Fx(FX_SLIDE_UP, 0)},
     Field::PERIOD,
     Times(1720, 6) + Times(1712, 6)},
    {"FineSlideRepeatsARememberedPlainSlide",
     {Note(C2, 0, NV, FX_SLIDE_UP, 3), Fx(FX_FINE_SLIDE_UP, 0)},
     Field::PERIOD,
     {1712, 1700, 1688, 1676, 1664, 1652, 1652, 1640, 1628, 1616, 1604, 1592}},
    {"SlideMemoryIsSharedByBothDirections",
     {Note(C2, 0, NV, FX_SLIDE_UP, 1), Fx(FX_SLIDE_DOWN, 0)},
     Field::PERIOD,
     {1712, 1708, 1704, 1700, 1696, 1692, 1692, 1696, 1700, 1704, 1708, 1712}},
    {"SlideUpStopsAtTheShortestPeriodWithAmigaLimits",
     {Note(40, 0, NV, FX_SLIDE_UP, 0x10)},
     Field::PERIOD,
     {40, 28, 28, 28}},
    {"SlideUpRunsToZeroWithoutAmigaLimits",
     {Note(40, 0, NV, FX_SLIDE_UP, 0x10)},
     Field::PERIOD,
     {40, 0, 0, 0},
     6,
     [](Module& m) { m.amigaLimits = 0; }},
    {"PeriodZeroIsSilent",
     {Note(40, 0, NV, FX_SLIDE_UP, 0x10)},
     Field::FREQUENCY,
     {357936, 0, 0, 0},
     6,
     [](Module& m) { m.amigaLimits = 0; }},
    {"SlideDownStopsAtTheLongestPeriod",
     {Note(27000, 0, NV, FX_SLIDE_DOWN, 0xFF)},
     Field::PERIOD,
     {27000, 27392, 27392}},

    {"SlideToNoteNeverOvershoots",
     {Note(C2, 0), Note(1600, NI, NV, FX_SLIDE_TO_NOTE, 8)},
     Field::PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1680, 1648, 1616, 1600, 1600, 1600}},
    {"SlideToNoteTowardsALongerPeriod",
     {Note(1600, 0), Note(C2, NI, NV, FX_SLIDE_TO_NOTE, 8)},
     Field::PERIOD,
     Times(1600, 6) + std::vector<int64_t>{1632, 1664, 1696, 1712, 1712, 1712}},
    {"SlideToNoteRemembersItsSpeed",
     {Note(C2, 0), Note(1400, NI, NV, FX_SLIDE_TO_NOTE, 8), Fx(FX_SLIDE_TO_NOTE, 0)},
     Field::PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1680, 1648, 1616, 1584, 1552, 1520, 1488, 1456, 1424,
                                           1400, 1400, 1400}},
    {"SlideToNoteWithoutTargetStays",
     {Note(C2, 0), Fx(FX_SLIDE_TO_NOTE, 8)},
     Field::PERIOD,
     Times(1712, 12)},
    {"GlissandoSlidesInTableNotes",
     {Note(C2, 0, NV, FX_GLISSANDO, 1), Note(1440, NI, NV, FX_SLIDE_TO_NOTE, 3)},
     Field::PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1616, 1524, 1440, 1440, 1440, 1440}},
    {"GlissandoSmallStepTowardsALongerPeriodStays",
     {Note(1616, 0, NV, FX_GLISSANDO, 1), Note(C2, NI, NV, FX_SLIDE_TO_NOTE, 2)},
     Field::PERIOD,
     Times(1616, 12)},
    {"GlissandoOffSlidesFreely",
     {Note(C2, 0, NV, FX_GLISSANDO, 1), Fx(FX_GLISSANDO, 0),
      Note(1440, NI, NV, FX_SLIDE_TO_NOTE, 3)},
     Field::PERIOD,
     Times(1712, 12) + std::vector<int64_t>{1700, 1688, 1676, 1664, 1652, 1640}},

    {"VibratoSine",
     {Note(C2, 0, NV, FX_VIBRATO, 0x88)},
     Field::OUTPUT_PERIOD,
     {1712, 1756, 1772, 1756, 1712, 1668}},
    {"VibratoLeavesTheNotePeriod",
     {Note(C2, 0, NV, FX_VIBRATO, 0x88)},
     Field::PERIOD,
     Times(1712, 6)},
    {"VibratoRamp",
     {Note(C2, 0, NV, FX_VIBRATO_WAVEFORM, 1), Fx(FX_VIBRATO, 0x88)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1712, 1728, 1744, 1760, 1712, 1668}},
    {"VibratoSquareDepthFifteen",
     {Note(C2, 0, NV, FX_VIBRATO_WAVEFORM, 2), Fx(FX_VIBRATO, 0x8F)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1828, 1828, 1828, 1828, 1596, 1596}},
    {"FineVibratoSquareDepthFifteen",
     {Note(C2, 0, NV, FX_VIBRATO_WAVEFORM, 2), Fx(FX_FINE_VIBRATO, 0x8F)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1741, 1741, 1741, 1741, 1683, 1683}},
    {"VibratoWaveformUsesOnlyItsLowThreeBits",
     {Note(C2, 0, NV, FX_VIBRATO_WAVEFORM, 0xFA), Fx(FX_VIBRATO, 0x8F)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1828, 1828, 1828, 1828, 1596, 1596}},
    {"VibratoDepthZeroLeavesThePitch",
     {Note(C2, 0, NV, FX_VIBRATO, 0x80)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6)},
    {"VibratoSpeedZeroAtPositionZeroLeavesThePitch",
     {Note(C2, 0, NV, FX_VIBRATO, 0x0F)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6)},
    {"VibratoRemembersDepthSpeedAndPosition",
     {Note(C2, 0, NV, FX_VIBRATO_WAVEFORM, 2), Fx(FX_VIBRATO, 0x8F), Fx(FX_VIBRATO, 0)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1828, 1828, 1828, 1828, 1596, 1596, 1596, 1596, 1828,
                                           1828, 1828, 1828}},
    {"KeepEffectRunsTheVibratoWithTheNewParameter",
     {Note(C2, 0, NV, FX_VIBRATO_WAVEFORM, 2), Fx(FX_VIBRATO, 0x8F), Fx(FX_KEEP_EFFECT, 0x21)},
     Field::OUTPUT_PERIOD,
     Times(1712, 6) + std::vector<int64_t>{1828, 1828, 1828, 1828, 1596, 1596} + Times(1708, 6)},

    {"SetFinetuneReplacesTheC2Speed",
     {Note(C2, 0, NV, FX_SET_FINETUNE, 8)},
     Field::FREQUENCY,
     Times(7901, 7)},
    {"FrequencyAtC2", {Note(C2, 0)}, Field::FREQUENCY, {8363}},
    {"FrequencyAnOctaveUp", {Note(856, 0)}, Field::FREQUENCY, {16726}},
    {"FrequencyTruncates", {Note(453, 0)}, Field::FREQUENCY, {31605}},
    {"FrequencyOfTheShortestPeriod", {Note(28, 0)}, Field::FREQUENCY, {511337}},
    {"PeriodBelowTheTableIsSilent", {Note(27, 0)}, Field::FREQUENCY, {0}},
    {"PeriodBelowTheTableSoundsNoPeriod", {Note(27, 0)}, Field::OUTPUT_PERIOD, {0}},
};

// Adds nothing to EffectTrace; the separate type gives the pitch table a suite of its own.
class PitchEffects : public EffectTrace {};
// Some expected values need working out. Glissando rounds to a table note after each step: 1712 -
// 12 = 1700 becomes 1616, but 1616 + 8 = 1624 falls back to 1616, so a small step towards a longer
// period never gets away. Square vibrato at depth 15 swings by 116, giving 1828 and 1596, and fine
// vibrato by a quarter of that, 29. Speed 8 turns the wave over after four ticks, and the position
// carries on into the next row, which therefore begins with two more ticks at 1596.
TEST_P(PitchEffects, Trace) {
    RunCase();
}
// CaseName makes the test names from the table entries, so a failure shows which case it belongs
// to.
INSTANTIATE_TEST_SUITE_P(Pitch, PitchEffects, ::testing::ValuesIn(pitchCases), CaseName);

using PitchOutput = EngineTest;

// Muting acts only on the frequency. The arpeggio goes on moving the output period underneath, so
// an unmuted channel comes back at the right point of the effect and not at its beginning.
TEST_F(PitchOutput, MutedChannelIsSilentButKeepsItsSoundingPeriod) {
    ModuleFixture song;
    song.AddSample();
    song.Column(0, {Note(C2, 0, NV, FX_ARPEGGIO, 0x47)});
    Start(song);
    // Set after Start and before the first tick, so the note itself begins while the channel is
    // muted.
    Ch().muted = 1;
    // Three ticks are one full turn of the arpeggio: the note, four semitones up, seven semitones
    // up.
    EXPECT_EQ(Trace(3, [this] { return int64_t{Ch().outputPeriod}; }),
              (std::vector<int64_t>{1712, 1355, 1140}));
    EXPECT_EQ(Ch().frequency, 0u);
    Ch().muted = 0;
    // The fourth tick begins the next turn of the arpeggio, back on the note's own period 1712,
    // which sounds at 8363. One tick later the period would be 1355 and the frequency higher.
    PlayerTick();
    EXPECT_EQ(Ch().frequency, 8363u);
}

}  // namespace
}  // namespace zirk::enginetest
