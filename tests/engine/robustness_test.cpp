// Modules the loaders should never hand over, played anyway: the engine must not reach a missing
// pattern, read outside a block or a sample, or divide by zero (the sanitizer build watches).
#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

// Damages a small module before the start, then plays it at speed 1, so that each tick decodes a
// row. Some tests compare the position, notes or stop flag with exact values; others rely on
// Survive, which mixes ticks with the navigation keys and passes as long as nothing crashes. The
// shared song has two channels, with marker notes on channel 1 that show which row was last
// decoded.
class Robustness : public EngineTest {
  protected:
    Robustness() : song(2, 3) {
        song.MarkRows(1);
        song.AddSample();
        song.module().initialSpeed = 1;
    }
    // Plays a while, in and out of the shell, pressing every navigation key.
    void Survive(int ticks) {
        for (int tick = 0; tick < ticks; ++tick) {
            PlayerTick();
            // The four intervals are primes, so the keys meet in changing combinations; on tick 0
            // all four are pressed.
            if (tick % 7 == 0) NextRow();
            if (tick % 11 == 0) PreviousRow();
            if (tick % 13 == 0) NextOrder();
            if (tick % 17 == 0) PreviousOrder();
            // The second half plays in the shell, where a song restarts at its end instead of
            // stopping.
            if (tick == ticks / 2) player.inShell = 1;
        }
    }
    ModuleFixture song;
};

TEST_F(Robustness, UnstoredPatternPlaysAsEmptyRows) {
    song.DropPattern(1);
    song.module().patternRows[1] = 64;
    song.Put(63, 0, Note(C2, 0, 20, FX_VIBRATO, 0x44), 0);
    Start(song);
    // 64 ticks play pattern 0 up to row 63, so its vibrato is still running when the unstored
    // pattern begins.
    Ticks(64);
    EXPECT_EQ(Ch(0).effect, FX_VIBRATO);
    EXPECT_EQ(DecodedRows(2, 1), Rows({{0, 63}}, 2));  // empty rows decode nothing new
    EXPECT_EQ(player.order, 1);
    EXPECT_EQ(player.row, 1);
    EXPECT_EQ(Ch(0).effect, FX_NONE);
}

TEST_F(Robustness, UnstoredPatternWithoutRowsIsPassedOver) {
    song.DropPattern(1);
    Start(song);
    Ticks(65);
    EXPECT_EQ(player.order, 1);
    EXPECT_EQ(player.patternData, nullptr);
    EXPECT_EQ(DecodedRows(1, 1), Rows({{2, 0}}));
    EXPECT_EQ(player.order, 2);
}

TEST_F(Robustness, OrderListOfUnstoredPatternsEndsNormally) {
    song.SetOrders({7, 9, 7});
    Start(song);
    int ticks = 0;
    while (!player.stopRequested && ticks < 1000) {
        PlayerTick();
        ++ticks;
    }
    EXPECT_EQ(player.stopRequested, 1);
    // Three orders take one tick each, and the fourth tick finds the end.
    EXPECT_EQ(ticks, 4);
}

TEST_F(Robustness, EmptyOrderListStopsAtOnce) {
    song.module().orderCount = 0;
    Start(song);
    Survive(200);
    EXPECT_EQ(player.stopRequested, 1);
}

TEST_F(Robustness, OrderCountAndRestartOrderPastTheList) {
    song.module().orderCount = 5000;
    song.module().restartOrder = 4000;
    Start(song);
    Survive(3000);
    Ticks(70000);
}

TEST_F(Robustness, PatternRowCountPastTheBlockIsCut) {
    song.module().patternRows[0] = 300;
    Start(song);
    EXPECT_EQ(player.patternRowCount, ROWS_PER_PATTERN);
    Survive(500);
}

TEST_F(Robustness, RowStrideBelowTheChannelCountReadsInsideTheBlock) {
    ModuleFixture narrow(4, 1);
    narrow.AddSample();
    // Channel 3 of row 63 would be cell 63 * 2 + 3 = 129, past the last cell, 127.
    narrow.module().rowStride = 2;  // the block holds 64 * 2 cells
    narrow.module().initialSpeed = 1;
    Start(narrow);
    Survive(200);
}

TEST_F(Robustness, LoopAndBreakRowsFromAnotherPatternStayInside) {
    song.module().patternRows[1] = 8;
    song.Put(40, 0, Fx(FX_PATTERN_LOOP, 0), 0);
    song.Put(2, 0, Fx(FX_PATTERN_LOOP, 3), 1);  // jumps to row 40 of an 8-row pattern
    // 0x63 is read as the decimal digits 63, another row that the 8-row pattern does not have.
    song.Put(5, 0, Fx(FX_PATTERN_BREAK, 0x63), 0);
    Start(song);
    Survive(400);
}

TEST_F(Robustness, EffectCodesPastTheTableDoNothing) {
    song.Column(0, {Note(C2, 0, 30, 43, 0xFF), Fx(200, 0x11), Fx(255, 0x22)});
    Start(song);
    Ticks(3);
    EXPECT_EQ(Ch().period, C2);
    EXPECT_EQ(Ch().volume, 30);
    EXPECT_EQ(Ch().frequency, 8363u);
}

TEST_F(Robustness, NullInstrumentsAndSamplesAreIgnored) {
    song.module().instrumentCount = 10;
    auto hollow = std::make_unique<Instrument>();
    hollow->sampleCount = 1;  // claims a sample it does not have
    // The module gets a bare pointer, so the test stops the player before hollow is destroyed.
    song.module().instruments[4] = hollow.get();
    song.Column(0, {Note(C2, 3), Note(C2, 4), Note(C2, 9)});
    Start(song);
    Ticks(3);
    EXPECT_EQ(Ch().instrument, NO_INSTRUMENT);
    StopPlaying();
}

TEST_F(Robustness, ZeroC2SpeedAndExtremePeriodsStaySafe) {
    // The loop would end at 10 + 100 = 110 in a sample 16 long, and the c2Speed of 0 brings the
    // frequency to 0.
    song.AddSample({.length = 16, .c2Speed = 0, .loopStart = 10, .loopLength = 100});
    song.Column(
        0, {Note(65535, 1, NO_VOLUME, FX_ARPEGGIO, 0xFF), Note(28, 1, NO_VOLUME, FX_VIBRATO, 0xFF),
            Note(65535, 1, NO_VOLUME, FX_SLIDE_DOWN, 0xFF),
            Note(29, 1, NO_VOLUME, FX_SLIDE_UP, 0xFF)});
    song.module().amigaLimits = 0;
    Start(song);
    Survive(300);
    EXPECT_EQ(Ch().frequency, 0u);
}

}  // namespace
}  // namespace zirk::enginetest
