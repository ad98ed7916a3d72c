// A whole song driven tick by tick: speed changes, a pattern delay, a pattern loop and a break
// end it at exactly the tick its rows add up to.
#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

using WholeSong = EngineTest;

TEST_F(WholeSong, EndsAtTheTickItsRowsAddUpTo) {
    ModuleFixture song(2, 2);
    song.AddSample({.loopStart = 0, .loopLength = 2048});
    song.Put(0, 0, Note(C2, 0, NO_VOLUME, FX_SET_TEMPO, 3));
    song.Put(1, 1, Note(1000, 0, 30, FX_VIBRATO, 0x46));
    song.Put(2, 0, Fx(FX_PATTERN_LOOP, 0));
    song.Put(3, 1, Fx(FX_PATTERN_DELAY, 1));
    song.Put(4, 0, Fx(FX_PATTERN_LOOP, 1));
    song.Put(7, 1, Note(1200, NO_INSTRUMENT, NO_VOLUME, FX_SLIDE_TO_NOTE, 4));
    song.Put(10, 0, Fx(FX_PATTERN_BREAK, 0x60));
    song.Put(61, 1, Fx(FX_SET_TEMPO, 2), 1);
    song.Put(62, 0, Fx(FX_VOLUME_SLIDE, 0x01), 1);

    // Pattern 0 at speed 3: rows 0 and 1 (6 ticks), rows 2 to 4 twice with row 3 held for a
    // second row each time (2 * 12), rows 5 to 10 (18). Pattern 1 from row 60: 3 ticks, then
    // rows 61 to 63 at speed 2 (6). The next row boundary ends the song.
    constexpr int PLAYED_TICKS = 6 + 24 + 18 + 3 + 6;
    Start(song);
    int ticks = 0;
    while (!player.stopRequested && ticks < 10000) {
        PlayerTick();
        ++ticks;
    }
    EXPECT_EQ(ticks, PLAYED_TICKS + 1);
    EXPECT_EQ(player.order, 1);
    EXPECT_EQ(player.row, 63);
    EXPECT_EQ(player.tickCount, static_cast<uint32_t>(ticks));
    EXPECT_EQ(Ch(0).frequency, 0u);
    EXPECT_EQ(Ch(1).frequency, 0u);
}

}  // namespace
}  // namespace zirk::enginetest
