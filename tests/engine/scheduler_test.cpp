// The tick routine and the song position: row boundaries, pattern delay, the end of the song and
// its restart in the shell, and the navigation keys.
#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

// Drives PlayerTick call by call and follows the song position through a marker channel, whose
// note on each row identifies that row. DecodedRows collects the marker after each tick, so an
// expected sequence repeats a row once for each tick it lasts. The navigation keys change order
// and row between ticks, and the next wrap of the tick steps on from there. The derived fixtures
// choose the pattern count and speed, which fix the tick sums in the tests.
class Scheduler : public EngineTest {
  protected:
    // Two channels: effects on 0, row markers on 1; patterns 0..count-1 in order.
    explicit Scheduler(uint16_t patterns = 3) : song(2, patterns) { song.MarkRows(1); }
    ModuleFixture song;
};

TEST_F(Scheduler, SpeedSixRunsTicksZeroToFiveAndDecodesWhenTheTickWraps) {
    Start(song);
    EXPECT_EQ(Trace(13, [] { return int64_t{player.tick}; }),
              (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}));
    ResetPlayer();
    Start(song);
    EXPECT_EQ(DecodedRows(13, 1), Rows({{0, 0}, {0, 1}}, 6) + Rows({{0, 2}}));
}

TEST_F(Scheduler, SpeedOneDecodesOnEveryCallAndTickCountSeesEveryCall) {
    song.module().initialSpeed = 1;
    Start(song);
    EXPECT_EQ(DecodedRows(4, 1), Rows({{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(player.tick, 0);
    EXPECT_EQ(player.tickCount, 4u);
}

TEST_F(Scheduler, SetSpeedActsOnItsOwnRow) {
    // FX_SET_TEMPO sets the ticks per row, while FX_SET_BPM sets the tempo. Row 0 itself already
    // lasts 3 ticks instead of 6.
    song.Column(0, {Fx(FX_SET_TEMPO, 3)});
    Start(song);
    EXPECT_EQ(DecodedRows(7, 1), Rows({{0, 0}}, 3) + Rows({{0, 1}}, 3) + Rows({{0, 2}}));
}

TEST_F(Scheduler, PatternDelayHoldsTheRowAndDecodesItOnce) {
    song.Column(0, {Fx(FX_PATTERN_DELAY, 2)});
    Start(song);
    // A delay of 2 makes the row last (1 + 2) * 6 = 18 ticks.
    EXPECT_EQ(DecodedRows(19, 1), Rows({{0, 0}}, 18) + Rows({{0, 1}}));
    EXPECT_EQ(VoiceStarts(1), 2u);  // the marker note of rows 0 and 1 only
}

TEST_F(Scheduler, LastChannelsPatternDelayStands) {
    ModuleFixture three(3);
    three.MarkRows(2);
    three.Put(0, 0, Fx(FX_PATTERN_DELAY, 3));
    three.Put(0, 1, Fx(FX_PATTERN_DELAY, 1));
    three.module().initialSpeed = 2;
    Start(three);
    // Channel 1's delay of 1 replaces channel 0's 3, so row 0 lasts (1 + 1) * 2 = 4 ticks, not 8.
    EXPECT_EQ(DecodedRows(5, 2), Rows({{0, 0}}, 4) + Rows({{0, 1}}));
}

class SongEnd : public Scheduler {
  protected:
    SongEnd() : Scheduler(2) { song.module().initialSpeed = 1; }
};

TEST_F(SongEnd, AfterTheLastRowTheSongStopsOnTheLastRowAndSilencesEveryChannel) {
    song.AddSample();
    song.Put(63, 0, Note(C2, 0, 40, FX_VIBRATO, 0x44), 1);
    Start(song);
    // Two patterns of 64 rows at speed 1: tick 128 decodes the last row and tick 129 finds the
    // end.
    Ticks(128);
    EXPECT_EQ(player.stopRequested, 0);
    EXPECT_EQ(Ch(0).volume, 40);
    PlayerTick();
    EXPECT_EQ(player.stopRequested, 1);
    EXPECT_EQ(player.order, 1);
    EXPECT_EQ(player.row, 63);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Ch(i).period, 0);
        EXPECT_EQ(Ch(i).instrument, 0);
        EXPECT_EQ(Ch(i).volume, 0);
        EXPECT_EQ(Ch(i).noteVolume, 0);
        EXPECT_EQ(Ch(i).effect, FX_NONE);
        EXPECT_EQ(Ch(i).rowEffect, FX_NONE);
        EXPECT_EQ(Ch(i).param, 0);
        EXPECT_EQ(Ch(i).frequency, 0u);
        EXPECT_TRUE(LastUpdateStarted(i));
    }
    // Ticks go on until the driver stops the module; the position stays on the last row.
    Ticks(5);
    EXPECT_EQ(player.order, 1);
    EXPECT_EQ(player.row, 63);
    EXPECT_EQ(Ch(1).period, 0);
}

TEST_F(SongEnd, InTheShellWithoutRestartOrderTheSongRestartsWithItsInitialSpeedAndTempo) {
    song.module().initialSpeed = 2;
    song.Column(0, {Fx(FX_SET_TEMPO, 1), Fx(FX_SET_BPM, 150)});
    Start(song);
    player.inShell = 1;
    // Row 0 sets speed 1 for itself at once, so the 128 rows take 128 ticks in spite of the
    // initial speed 2.
    Ticks(128);
    EXPECT_EQ(player.speed, 1);
    EXPECT_EQ(player.tempo, 150);
    EXPECT_EQ(DecodedRows(1, 1), Rows({{0, 0}}));
    EXPECT_EQ(player.stopRequested, 0);
    EXPECT_EQ(player.order, 0);
    // Row 0 set the speed again on its tick 0; the tempo is the module's until row 1.
    EXPECT_EQ(player.speed, 1);
    EXPECT_EQ(player.tempo, 125);
    // The timer was not reprogrammed by the restart.
    EXPECT_EQ(TimerCounts(), (std::vector<uint16_t>{TimerCountFor(125), TimerCountFor(150)}));
}

TEST_F(SongEnd, InTheShellWithARestartOrderPlayContinuesThereAtTheCurrentSpeed) {
    ModuleFixture four(2, 4);
    four.MarkRows(1);
    four.module().initialSpeed = 1;
    four.module().restartOrder = 3;
    four.Put(0, 0, Fx(FX_SET_BPM, 99), 3);
    four.Put(5, 0, Fx(FX_SET_TEMPO, 2), 0);
    Start(four);
    player.inShell = 1;
    // Rows 0 to 4 take 5 ticks at speed 1, rows 5 to 63 take 59 * 2 = 118 and the other three
    // orders 384: 507 ticks up to the last tick of the song.
    Ticks(5 + 2 * 59 + 3 * 64 * 2);
    EXPECT_EQ(player.order, 3);
    EXPECT_EQ(player.row, 63);
    EXPECT_EQ(DecodedRows(4, 1), Rows({{3, 0}}, 2) + Rows({{3, 1}}, 2));
    EXPECT_EQ(player.order, 3);
    // With a restart order, the module's initial speed 1 is not loaded again.
    EXPECT_EQ(player.speed, 2);
    EXPECT_EQ(player.tempo, 99);
}

class Navigation : public Scheduler {
  protected:
    Navigation() : Scheduler(6) { song.module().initialSpeed = 2; }
    // Starts and plays into row `row` of order `order` (one tick of it).
    void PlayTo(int order, int row) {
        Start(song);
        // Ends on the first of the row's two ticks: for order 1, row 63 that is 1 + 2 * 127 = 255
        // ticks.
        Ticks(1 + 2 * (order * 64 + row));
        ASSERT_EQ(player.order, order);
        ASSERT_EQ(player.row, row);
    }
    // Three ticks cover the second tick of the current row and both ticks of the one after it,
    // hence a single entry before a doubled one in the expected lists.
    std::vector<int64_t> NextTwoRows() { return DecodedRows(3, 1); }
};

TEST_F(Navigation, RightArrowSkipsOneRow) {
    PlayTo(0, 3);
    NextRow();
    // The key moves to row 4 and the wrap steps on to row 5, so row 4 is not heard.
    EXPECT_EQ(NextTwoRows(), Rows({{0, 3}}) + Rows({{0, 5}}, 2));
}

TEST_F(Navigation, RightArrowBeforeTheFirstRowOnlyClearsTheHold) {
    Start(song);
    NextRow();
    EXPECT_EQ(player.row, 0);
    // The start holds row 0 for the first decode. The key clears that hold and leaves the row at
    // 0, so the first tick steps to row 1.
    EXPECT_EQ(DecodedRows(1, 1), Rows({{0, 1}}));
}

TEST_F(Navigation, RightArrowOnTheLastRowGoesToTheNextOrder) {
    PlayTo(1, 63);
    NextRow();
    EXPECT_EQ(player.order, 2);
    EXPECT_EQ(NextTwoRows(), Rows({{1, 63}}) + Rows({{2, 1}}, 2));
}

TEST_F(Navigation, LeftArrowRepeatsTheCurrentRow) {
    PlayTo(0, 3);
    PreviousRow();
    // The key goes back to row 2, and the wrap steps on to row 3 again.
    EXPECT_EQ(NextTwoRows(), Rows({{0, 3}}) + Rows({{0, 3}}, 2));
}

TEST_F(Navigation, LeftArrowOnRowZeroGoesToRowZeroOfThePreviousOrder) {
    PlayTo(5, 0);
    PreviousRow();
    EXPECT_EQ(player.order, 4);
    EXPECT_EQ(player.row, 0);
    EXPECT_EQ(NextTwoRows(), Rows({{5, 0}}) + Rows({{4, 1}}, 2));
}

TEST_F(Navigation, PageDownPlaysRowOneOfTheNextOrder) {
    PlayTo(2, 10);
    NextOrder();
    EXPECT_EQ(NextTwoRows(), Rows({{2, 10}}) + Rows({{3, 1}}, 2));
}

TEST_F(Navigation, PageUpPlaysRowOneOfThePreviousOrderAndStaysAtOrderZero) {
    PlayTo(2, 10);
    PreviousOrder();
    EXPECT_EQ(NextTwoRows(), Rows({{2, 10}}) + Rows({{1, 1}}, 2));
    // Play is at order 1 now: this press goes to order 0, and the next finds no earlier order and
    // stays there.
    PreviousOrder();
    PreviousOrder();
    EXPECT_EQ(player.order, 0);
    EXPECT_EQ(player.row, 0);
}

TEST_F(Navigation, PageDownOnTheLastOrderEndsTheSongOrRestartsItInTheShell) {
    PlayTo(5, 7);
    NextOrder();
    EXPECT_EQ(player.stopRequested, 1);
    EXPECT_EQ(player.order, 5);
    EXPECT_EQ(player.row, 63);

    ResetPlayer();
    PlayTo(5, 7);
    player.inShell = 1;
    NextOrder();
    EXPECT_EQ(player.stopRequested, 0);
    EXPECT_EQ(player.order, 0);
    EXPECT_EQ(player.row, 0);
}

TEST_F(Navigation, KeysDoNothingWhenNoModulePlays) {
    NextRow();
    PreviousRow();
    NextOrder();
    PreviousOrder();
    PlayerTick();
    EXPECT_EQ(player.order, 0);
    // Without a module, PlayerTick returns before it counts the call.
    EXPECT_EQ(player.tickCount, 0u);
}

}  // namespace
}  // namespace zirk::enginetest
