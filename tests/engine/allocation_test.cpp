// The tick runs in the card's interrupt: it must never allocate.
#include "allocation_counter.h"
#include "engine_fixture.h"

namespace zirk::enginetest {
namespace {

using TickAllocation = EngineTest;

TEST_F(TickAllocation, NothingAllocatesWhileTicking) {
    ModuleFixture song(8, 2);
    song.AddSample({.loopStart = 0, .loopLength = 2048});
    song.AddSample({.length = 300, .volume = 50});
    // Eight cells that mix notes, two instruments, volumes and effects, so that many paths of the
    // tick run in one song.
    const PatternCell busy[] = {
        Note(C2, 0, NO_VOLUME, FX_ARPEGGIO, 0x37),
        Note(1000, 1, 40, FX_VIBRATO, 0x48),
        Note(856, 0, NO_VOLUME, FX_TREMOLO, 0x66),
        Note(1200, 1, 20, FX_RETRIG_VOLUME, 0x92),
        Fx(FX_SLIDE_UP, 2),
        Note(1712, NO_INSTRUMENT, NO_VOLUME, FX_SLIDE_TO_NOTE, 3),
        Fx(FX_TREMOR, 0x21),
        Note(500, 0, NO_VOLUME, FX_SAMPLE_OFFSET, 3),
    };
    for (int row = 0; row < ROWS_PER_PATTERN; ++row) {
        // The index moves diagonally: each filled row holds all eight cells, and each channel
        // meets a different one on the next row. Even rows go to pattern 0 and odd rows to pattern
        // 1.
        for (int c = 0; c < 8; ++c) song.Put(row, c, busy[(row + c) % 8], row % 2);
    }
    // The flow and timing effects replace cells on even rows of pattern 0.
    song.Put(20, 0, Fx(FX_PATTERN_LOOP, 0));
    song.Put(22, 0, Fx(FX_PATTERN_LOOP, 2));
    song.Put(30, 1, Fx(FX_PATTERN_DELAY, 2));
    song.Put(40, 2, Fx(FX_SET_BPM, 200));
    Start(song);
    StopRecording();
    // Read after Start and StopRecording, so that allocations made while setting up stay out of
    // the difference.
    const uint64_t before = AllocationCount();
    // The limit of 2000 ticks ends the test even if the song never stops; the check after the loop
    // then fails.
    for (int tick = 0; tick < 2000 && !player.stopRequested; ++tick) {
        PlayerTick();
        if (tick == 100) NextRow();
        if (tick == 200) PreviousOrder();
        if (tick == 300) NextOrder();
        if (tick == 400) PreviousRow();
    }
    EXPECT_EQ(player.stopRequested, 1);
    // Ticks that come after the song has stopped must not allocate either.
    for (int tick = 0; tick < 50; ++tick) PlayerTick();
    EXPECT_EQ(AllocationCount() - before, 0u);
}

// Guards the test above: a counter that missed allocations would also give a difference of 0
// there.
TEST_F(TickAllocation, TheCounterSeesAllocations) {
    const uint64_t before = AllocationCount();
    auto* channel = new Channel{};
    EXPECT_EQ(AllocationCount() - before, 1u);
    delete channel;
}

}  // namespace
}  // namespace zirk::enginetest
