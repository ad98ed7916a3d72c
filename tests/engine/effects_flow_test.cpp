// Song-flow and timing effects, traced by the rows they make the engine decode: position jump,
// pattern break (also together with a jump), pattern loop, pattern delay, speed and tempo.
#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

// Three orders (patterns 0, 1, 2); effects on channels 0 and 1, row markers on channel 2.
class FlowEffects : public EngineTest {
  protected:
    // The markers give each row its own period on channel 2, from which the decoded rows are read
    // back. At speed 2 a row lasts two ticks, hence the 2 passed to Rows in the tests that keep
    // this speed.
    FlowEffects() : song(3, 3) {
        song.MarkRows(2);
        song.module().initialSpeed = 2;
    }
    // Gives one entry for each tick played, so a row appears as often as it has ticks.
    std::vector<int64_t> Decoded(int ticks) { return DecodedRows(ticks, 2); }
    ModuleFixture song;
};

TEST_F(FlowEffects, PositionJumpPlaysRowZeroOfItsOrderAfterTheCurrentRow) {
    song.Put(0, 0, Fx(FX_POSITION_JUMP, 2));
    Start(song);
    EXPECT_EQ(Decoded(6), Rows({{0, 0}, {2, 0}, {2, 1}}, 2));
}

// The song has orders 0 to 2, so 3 is the first value past the end.
TEST_F(FlowEffects, PositionJumpPastTheOrderListDoesNothing) {
    song.Put(0, 0, Fx(FX_POSITION_JUMP, 3));
    Start(song);
    EXPECT_EQ(Decoded(4), Rows({{0, 0}, {0, 1}}, 2));
}

TEST_F(FlowEffects, PositionJumpBackwardsLoopsTheSong) {
    song.Put(5, 0, Fx(FX_POSITION_JUMP, 0), 1);
    song.module().initialSpeed = 1;
    Start(song);
    // At speed 1 each tick is a row: 64 for order 0 and then rows 0 to 4 of order 1. The next tick
    // decodes row 5, which holds the jump.
    Ticks(64 + 5);
    EXPECT_EQ(Decoded(3), Rows({{1, 5}, {0, 0}, {0, 1}}));
    EXPECT_EQ(player.stopRequested, 0);
}

// The parameter's hex digits are read as decimal digits: 0x32 is 3 * 10 + 2, row 32.
TEST_F(FlowEffects, PatternBreakGoesToItsDecimalRowOfTheNextOrder) {
    song.Put(0, 0, Fx(FX_PATTERN_BREAK, 0x32));
    Start(song);
    EXPECT_EQ(Decoded(6), Rows({{0, 0}, {1, 32}, {1, 33}}, 2));
}

// 0x64 gives 64, one more than the last row, 63. The song then goes on at row 1, not row 0.
TEST_F(FlowEffects, PatternBreakPastThePatternGoesToRowOne) {
    song.Put(0, 0, Fx(FX_PATTERN_BREAK, 0x64));
    Start(song);
    EXPECT_EQ(Decoded(4), Rows({{0, 0}, {1, 1}}, 2));
}

TEST_F(FlowEffects, PatternBreakHexDigitsCountAsTen) {
    song.Put(0, 0, Fx(FX_PATTERN_BREAK, 0x1A));  // 1 * 10 + 10
    Start(song);
    EXPECT_EQ(Decoded(4), Rows({{0, 0}, {1, 20}}, 2));
}

// Channel 0 is handled first and sets order 1 as the target; the break on channel 1 then moves one
// order further, to order 2, and sets row 5.
TEST_F(FlowEffects, JumpThenBreakInOneRowGoesToTheOrderAfterTheJump) {
    song.Put(0, 0, Fx(FX_POSITION_JUMP, 1));
    song.Put(0, 1, Fx(FX_PATTERN_BREAK, 0x05));
    Start(song);
    EXPECT_EQ(Decoded(6), Rows({{0, 0}, {2, 5}, {2, 6}}, 2));
}

TEST_F(FlowEffects, PatternBreakOnTheLastOrderEndsTheSong) {
    song.Put(3, 0, Fx(FX_PATTERN_BREAK, 0), 2);
    song.module().initialSpeed = 1;
    Start(song);
    // Orders 0 and 1 take 128 ticks, and three more play rows 0 to 2 of the last order. The break
    // on row 3 then stops the song on the very tick that decodes it, and the order stays at 2.
    Ticks(128 + 3);
    EXPECT_EQ(player.stopRequested, 0);
    PlayerTick();
    EXPECT_EQ(player.stopRequested, 1);
    EXPECT_EQ(player.order, 2);
}

// Parameter 2 means two jumps back, so rows 4 to 7 play three times: 4 rows before, 12 in the
// section and 2 after make the 18 ticks.
TEST_F(FlowEffects, PatternLoopPlaysTheSectionOneMoreTimeThanItsParameter) {
    song.Put(4, 0, Fx(FX_PATTERN_LOOP, 0));
    song.Put(7, 0, Fx(FX_PATTERN_LOOP, 2));
    song.module().initialSpeed = 1;
    Start(song);
    EXPECT_EQ(Decoded(18), Rows({{0, 0},
                                 {0, 1},
                                 {0, 2},
                                 {0, 3},
                                 {0, 4},
                                 {0, 5},
                                 {0, 6},
                                 {0, 7},
                                 {0, 4},
                                 {0, 5},
                                 {0, 6},
                                 {0, 7},
                                 {0, 4},
                                 {0, 5},
                                 {0, 6},
                                 {0, 7},
                                 {0, 8},
                                 {0, 9}}));
}

TEST_F(FlowEffects, PatternLoopWithoutStartGoesBackToRowZero) {
    song.Put(2, 0, Fx(FX_PATTERN_LOOP, 1));
    song.module().initialSpeed = 1;
    Start(song);
    EXPECT_EQ(Decoded(7), Rows({{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 3}}));
}

// The jump made by channel 1 on row 3 leads back through channel 0's section. That loop had run
// out, so it starts afresh and row 2 goes back to row 1 a second time.
TEST_F(FlowEffects, PatternLoopsAreKeptPerChannel) {
    song.Put(1, 0, Fx(FX_PATTERN_LOOP, 0));
    song.Put(2, 0, Fx(FX_PATTERN_LOOP, 1));
    song.Put(3, 1, Fx(FX_PATTERN_LOOP, 1));  // channel 1 has no start: back to row 0
    song.module().initialSpeed = 1;
    Start(song);
    EXPECT_EQ(
        Decoded(10),
        Rows({{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 0}, {0, 1}, {0, 2}, {0, 1}}));
}

// Parameter 2 adds two passes to the row's own, so 3 * 6 = 18 ticks go by before row 1 is decoded
// on the 19th.
TEST_F(FlowEffects, PatternDelayHoldsTheRowForWholeRows) {
    song.Put(0, 0, Fx(FX_PATTERN_DELAY, 2));
    song.module().initialSpeed = 6;
    Start(song);
    EXPECT_EQ(Trace(19, [] { return int64_t{player.tick}; }),
              (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(Ch(2).period, ModuleFixture::MarkerPeriod(0, 1));
}

TEST_F(FlowEffects, EffectsRunOnTheHeldRowsButOneShotsDoNotRepeat) {
    song.AddSample();
    song.Put(0, 0, Note(C2, 0, NO_VOLUME, FX_PATTERN_DELAY, 1));
    song.Put(0, 1, Note(C2, 0, 10, FX_FINE_VOLUME_UP, 4));
    song.Put(1, 0, Fx(FX_SLIDE_UP, 1));
    song.Put(1, 1, Fx(FX_PATTERN_DELAY, 1));
    Start(song);
    // Two passes of two ticks. A fine slide acting on both passes would have given 18, not 14.
    Ticks(4);
    EXPECT_EQ(Ch(1).volume, 14);  // the fine slide acted once, on the first pass of the row
    // The slide moves the period by four times its parameter, so two passes take 1712 down by 2 *
    // 4 to 1704.
    Ticks(4);
    EXPECT_EQ(Ch(0).period, 1704);  // the slide acted on tick 1 of both passes of row 1
    EXPECT_EQ(Ch(2).period, ModuleFixture::MarkerPeriod(0, 1));
    Ticks(2);
    EXPECT_EQ(Ch(0).period, 1704);  // and stopped with row 2's empty cell
    EXPECT_EQ(Ch(2).period, ModuleFixture::MarkerPeriod(0, 2));
}

// The new speed already holds for the row that sets it: row 0 lasts three ticks although the song
// starts at speed 2. Row 1 lasts three as well, since its 0 changes nothing.
TEST_F(FlowEffects, SetSpeedChangesTheRowLengthAndZeroIsIgnored) {
    song.Put(0, 0, Fx(FX_SET_TEMPO, 3));
    song.Put(1, 0, Fx(FX_SET_TEMPO, 0));
    Start(song);
    EXPECT_EQ(Decoded(7), Rows({{0, 0}, {0, 1}}, 3) + Rows({{0, 2}}));
    EXPECT_EQ(player.speed, 3);
}

TEST_F(FlowEffects, SetBpmReprogramsTheTimerAndZeroIsIgnored) {
    song.Put(0, 0, Fx(FX_SET_BPM, 150));
    song.Put(1, 0, Fx(FX_SET_BPM, 0));
    Start(song);
    Ticks(1);
    EXPECT_EQ(player.tempo, 150);
    const std::vector<uint16_t> counts = {TimerCountFor(125), TimerCountFor(150)};
    EXPECT_EQ(TimerCounts(), counts);
    // The second of these ticks is tick 0 of row 1, where the 0 is decoded. The unchanged list of
    // counts shows that the timer wasn't written again.
    Ticks(2);
    EXPECT_EQ(player.tempo, 150);
    EXPECT_EQ(TimerCounts(), counts);
}

}  // namespace
}  // namespace zirk::enginetest
