// The song-length analysis against songs built here: what it finds (end or loop, the tick, the
// time, the repeated row) and that the engine itself, tick by tick, plays exactly that.
#include <functional>
#include <map>
#include <string>

#include "analysis/song_length.h"
#include "engine_fixture.h"
#include "gus/timer_irq.h"

namespace zirk::enginetest {
namespace {

using analysis::AnalyseSong;
using analysis::SongEnd;
using analysis::SongLength;

constexpr int64_t MS = 1'000'000;
// One tick at 125 BPM: 250 timer steps of 80 us.
constexpr int64_t TICK_125 = 20 * MS;

struct SongCase {
    std::string name;
    std::function<void(ModuleFixture&)> build;
    uint16_t patterns = 1;
    uint16_t channels = 2;
    SongEnd end;
    uint64_t ticks;
    int64_t length;
    // LOOPS: the repeated row and the tick of its first decode.
    uint16_t loopOrder = 0;
    uint16_t loopRow = 0;
    uint64_t loopTick = 0;
};

const std::vector<SongCase>& Songs() {
    static const std::vector<SongCase> songs = {
        {"EndsAfterItsLastRow", [](ModuleFixture&) {}, 1, 2, SongEnd::ENDS,
         // Row r is decoded on tick 1 + 6r; tick 385 finds the end after row 63.
         385, 384 * TICK_125},
        {"EndsByABreakOnTheLastOrder",
         [](ModuleFixture& s) { s.Put(10, 1, Fx(FX_PATTERN_BREAK, 0)); }, 1, 2, SongEnd::ENDS,
         // The break's tick itself ends the song.
         61, 60 * TICK_125},
        {"LoopsByABackwardJump", [](ModuleFixture& s) { s.Put(10, 0, Fx(FX_POSITION_JUMP, 0), 1); },
         2, 2, SongEnd::LOOPS, 1 + 75 * 6, 75 * 6 * TICK_125, 0, 0, 1},
        {"LoopsByAJumpIntoTheMiddle",
         [](ModuleFixture& s) {
             s.Put(20, 0, Fx(FX_PATTERN_BREAK, 0x16), 0);  // on to row 16 of order 1
             s.Put(5, 1, Fx(FX_POSITION_JUMP, 1), 2);
         },
         3, 2, SongEnd::LOOPS,
         // Order 0 rows 0-20, order 1 rows 16-63, order 2 rows 0-5, order 1 from row 0: row 16
         // of order 1, the first played there, is the first to come round again.
         1 + (21 + 48 + 6 + 16) * 6, (21 + 48 + 6 + 16) * 6 * TICK_125, 1, 16, 1 + 21 * 6},
        {"PatternLoopRowsAreNotTheRepeat",
         [](ModuleFixture& s) {
             s.Put(0, 0, Fx(FX_PATTERN_LOOP, 0));
             s.Put(3, 0, Fx(FX_PATTERN_LOOP, 2));
             s.Put(4, 1, Fx(FX_PATTERN_BREAK, 0));
             s.Put(2, 1, Fx(FX_POSITION_JUMP, 0), 1);
         },
         2, 2, SongEnd::LOOPS,
         // Rows 0-3 three times, row 4 breaks to order 1, rows 0-2 there jump back: only then
         // is row 0 in the state of its first decode (loop count 0).
         1 + (12 + 1 + 3) * 6, (12 + 1 + 3) * 6 * TICK_125, 0, 0, 1},
        {"ALoopEndWithoutAStartRepeatsFromRowZero",
         [](ModuleFixture& s) {
             s.Put(2, 0, Fx(FX_PATTERN_LOOP, 1));
             s.Put(4, 1, Fx(FX_POSITION_JUMP, 0));
         },
         1, 2, SongEnd::LOOPS,
         // Rows 0-2 twice (row 0 comes back with the loop's count at 1), rows 3 and 4, then row 0
         // as at first.
         1 + 8 * 6, 8 * 6 * TICK_125, 0, 0, 1},
        {"SpeedAndTempoChangesMidSong",
         [](ModuleFixture& s) {
             s.Put(0, 0, Fx(FX_SET_TEMPO, 3));
             s.Put(32, 1, Fx(FX_SET_BPM, 96));
         },
         1, 2, SongEnd::ENDS,
         // Rows 0-31 at speed 3 and 20 ms, rows 32-63 at speed 3 and 96 BPM: 162 steps twice.
         1 + 64 * 3, 96 * TICK_125 + 96 * (2 * 162 * 80'000LL)},
        {"ARowThatSetsTheSpeedAgainIsTheRepeat",
         [](ModuleFixture& s) {
             s.Put(0, 0, Fx(FX_SET_TEMPO, 4));
             s.Put(32, 0, Fx(FX_SET_TEMPO, 2));
             s.Put(63, 1, Fx(FX_POSITION_JUMP, 0));
         },
         1, 2, SongEnd::LOOPS,
         // Row 0 comes back at speed 2 but sets 4 on its first tick, as the first time.
         1 + 32 * 4 + 32 * 2, (32 * 4 + 32 * 2) * TICK_125, 0, 0, 1},
        {"APatternDelayHoldsItsRow", [](ModuleFixture& s) { s.Put(5, 1, Fx(FX_PATTERN_DELAY, 2)); },
         1, 2, SongEnd::ENDS, 1 + 63 * 6 + 18, (63 * 6 + 18) * TICK_125},
        {"AJumpAndABreakInOneRow",
         [](ModuleFixture& s) {
             s.Put(3, 0, Fx(FX_POSITION_JUMP, 2));
             s.Put(3, 1, Fx(FX_PATTERN_BREAK, 0x10));
         },
         4, 2, SongEnd::ENDS,
         // Rows 0-3 of order 0, then row 10 of order 3 (the order after the jump's) to its end.
         1 + (4 + 54) * 6, (4 + 54) * 6 * TICK_125},
        {"SpeedZeroPlaysAsSpeedOne", [](ModuleFixture& s) { s.module().initialSpeed = 0; }, 1, 2,
         SongEnd::ENDS, 65, 64 * TICK_125},
        {"AnUnstoredPatternIsOneEmptyRow", [](ModuleFixture& s) { s.DropPattern(1); }, 3, 2,
         SongEnd::ENDS, 1 + (64 + 1 + 64) * 6, (64 + 1 + 64) * 6 * TICK_125},
    };
    return songs;
}

class SongLengthOf : public EngineTest, public ::testing::WithParamInterface<SongCase> {};

TEST_P(SongLengthOf, IsWhatTheAnalysisFinds) {
    const SongCase& c = GetParam();
    ModuleFixture song(c.channels, c.patterns);
    c.build(song);
    const SongLength found = AnalyseSong(song.module());
    EXPECT_EQ(found.end, c.end);
    EXPECT_EQ(found.ticks, c.ticks);
    EXPECT_EQ(found.length, c.length);
    if (c.end == SongEnd::LOOPS) {
        EXPECT_EQ(found.loopOrder, c.loopOrder);
        EXPECT_EQ(found.loopRow, c.loopRow);
        EXPECT_EQ(found.loopTick, c.loopTick);
    }
}

// The engine plays the song tick by tick, the card's timer following its tempo calls: the song
// ends on the analysis' tick and time, or decodes the repeated row on its two ticks and then
// plays the same rows again.
TEST_P(SongLengthOf, IsWhatTheEnginePlays) {
    const SongCase& c = GetParam();
    ModuleFixture song(c.channels + 1, c.patterns);
    c.build(song);
    // Pattern p row r has a marker note in the extra channel; the orders name distinct patterns.
    song.MarkRows(c.channels);
    const SongLength found = AnalyseSong(song.module());
    ASSERT_NE(found.end, SongEnd::UNSETTLED);
    Start(song);

    const uint64_t last =
        found.end == SongEnd::ENDS ? found.ticks : found.ticks + (found.ticks - found.loopTick);
    std::vector<int64_t> decoded(last + 1, 0);
    int64_t time = 0;
    int64_t timeAtEnd = -1;
    // The card time of a tick follows the tempo the card's timer was last set to.
    uint8_t tempo = static_cast<uint8_t>(player.tempo);
    ASSERT_EQ(TimerCounts(), std::vector<uint16_t>{TimerCountFor(tempo)});
    size_t timerWrites = 1;
    for (uint64_t tick = 1; tick <= last && !player.stopRequested; ++tick) {
        if (tick > 1) time += static_cast<int64_t>(TickPeriodNs(tempo));
        const uint32_t started = VoiceStarts(c.channels);
        PlayerTick();
        const std::vector<uint16_t> counts = TimerCounts();
        if (counts.size() != timerWrites) {
            timerWrites = counts.size();
            tempo = static_cast<uint8_t>(player.tempo);
            EXPECT_EQ(counts.back(), TimerCountFor(tempo));
        }
        // Every decode starts the marker note.
        if (VoiceStarts(c.channels) != started) decoded[tick] = Ch(c.channels).period;
        if (tick == found.ticks) timeAtEnd = time;
    }
    EXPECT_EQ(timeAtEnd, found.length);
    if (c.end == SongEnd::ENDS) {
        EXPECT_EQ(player.stopRequested, 1);
        EXPECT_EQ(player.tickCount, found.ticks);
        return;
    }
    EXPECT_EQ(player.stopRequested, 0);
    const int64_t marker =
        ModuleFixture::MarkerPeriod(song.module().orders[found.loopOrder], found.loopRow);
    EXPECT_EQ(decoded[found.loopTick], marker);
    EXPECT_EQ(decoded[found.ticks], marker);
    for (uint64_t k = 0; k < found.ticks - found.loopTick; ++k) {
        ASSERT_EQ(decoded[found.loopTick + k], decoded[found.ticks + k]) << "tick " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, SongLengthOf, ::testing::ValuesIn(Songs()),
                         [](const auto& info) { return info.param.name; });

TEST(SongLength, NoTimerAtTempoZeroLeavesItUnsettled) {
    ModuleFixture song(1, 1);
    song.module().initialTempo = 0;
    EXPECT_EQ(AnalyseSong(song.module()).end, SongEnd::UNSETTLED);
}

TEST(SongLength, ASongLongerThanTheAnalysisReachIsUnsettled) {
    // 300 orders of one pattern whose 64 rows loop 15 more times: more rows than the analysis
    // follows before the last order ends the song.
    ModuleFixture song(1, 1);
    song.Put(0, 0, Fx(FX_PATTERN_LOOP, 0));
    song.Put(63, 0, Fx(FX_PATTERN_LOOP, 15));
    Module& m = song.module();
    for (int o = 0; o < 300; ++o) m.orders[o] = 0;
    m.orderCount = 300;
    EXPECT_EQ(AnalyseSong(m).end, SongEnd::UNSETTLED);
    m.orderCount = 2;
    const SongLength two = AnalyseSong(m);
    EXPECT_EQ(two.end, SongEnd::ENDS);
    EXPECT_EQ(two.ticks, 1u + 2 * 16 * 64 * 6);
}

TEST(SongLength, LoopsAddTheRepeatedPart) {
    SongLength loop;
    loop.end = SongEnd::LOOPS;
    loop.ticks = 451;
    loop.length = 9000 * MS;
    loop.loopTick = 51;
    loop.loopTime = 1000 * MS;
    EXPECT_EQ(loop.TicksWith(0), 451u);
    EXPECT_EQ(loop.TicksWith(2), 451u + 2 * 400);
    EXPECT_EQ(loop.LengthWith(3), 9000 * MS + 3 * 8000 * MS);
}

}  // namespace
}  // namespace zirk::enginetest
