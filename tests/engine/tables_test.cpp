// The engine's tables at run time: note lookup over the whole table, the wave shapes, and the
// random shape read from the PC timer of a bound machine.
#include <set>

#include "engine/waveforms.h"
#include "engine_fixture.h"
#include "support/test_pc.h"

namespace zirk::enginetest {
namespace {

// Periods fall as notes rise, so one less than the entry of note n - 1 already belongs to note n.
// That also needs neighbouring entries to differ by at least one. A period of 27 must give
// NOTE_NONE, not the last note.
TEST(NoteFromPeriod, EveryTableEntryNamesItselfAndAPeriodBetweenNamesTheHigherNote) {
    for (uint8_t n = 0; n < PERIOD_TABLE_NOTES; ++n) {
        EXPECT_EQ(NoteFromPeriod(periodTable[n]), n);
        if (n > 0) {
            EXPECT_EQ(NoteFromPeriod(static_cast<uint16_t>(periodTable[n - 1] - 1)), n);
        }
    }
    EXPECT_EQ(NoteFromPeriod(27), NOTE_NONE);
}

struct WavePoint {
    uint8_t position;
    uint8_t waveform;
    uint8_t value;
};

class WaveShapes : public ::testing::TestWithParam<WavePoint> {};

TEST_P(WaveShapes, Value) {
    EXPECT_EQ(WaveValue(GetParam().position, GetParam().waveform), GetParam().value);
}

// Position 160 expects the same 180 as 32, so the value is a magnitude without a sign. Waveforms
// 4, 5 and 6 expect the shapes of 0, 1 and 2. On shape 1, positions 128 and 129 pin the jump from
// 0 to 255.
INSTANTIATE_TEST_SUITE_P(Points, WaveShapes,
                         ::testing::Values(WavePoint{0, 0, 0}, WavePoint{64, 0, 255},
                                           WavePoint{32, 0, 180}, WavePoint{160, 0, 180},
                                           WavePoint{3, 0, 0}, WavePoint{68, 4, 253},
                                           WavePoint{0, 1, 0}, WavePoint{124, 1, 248},
                                           WavePoint{128, 1, 0}, WavePoint{129, 1, 255},
                                           WavePoint{200, 1, 111}, WavePoint{252, 5, 7},
                                           WavePoint{0, 2, 255}, WavePoint{200, 6, 255}));

class RandomWave : public EngineTest {
  protected:
    testkit::TestPc pc;
};

TEST_F(RandomWave, VibratoOnTheRandomShapeChangesFromTickToTickWithinItsDepth) {
    ModuleFixture song;
    song.AddSample();
    song.Column(0, {Note(C2, 0, NO_VOLUME, FX_VIBRATO_WAVEFORM, 3), Fx(FX_VIBRATO, 0x2F)});
    // Row 0 lasts 64 ticks, all used up before the loop, whose 60 ticks then stay inside row 1 and
    // its vibrato.
    song.module().initialSpeed = 64;
    Start(song);
    PlayerTick();
    std::set<int32_t> seen;
    Ticks(63);
    for (int tick = 0; tick < 60; ++tick) {
        // Read before the tick, because the tick moves the position on after using it for the
        // swing.
        const uint8_t position = Ch().vibratoPos;
        PlayerTick();
        const int32_t swing = Ch().outputPeriod - C2;
        if (position < 128) {
            EXPECT_GE(swing, 0);
        } else {
            EXPECT_LE(swing, 0);
        }
        EXPECT_LE(std::abs(swing), 116);
        seen.insert(swing);
    }
    // A constant shape would give at most two swings, one for each sign.
    EXPECT_GT(seen.size(), 5u);
}

}  // namespace
}  // namespace zirk::enginetest
