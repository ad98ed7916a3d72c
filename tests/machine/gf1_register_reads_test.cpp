// A voice register read sees the voice as of the card time of the read, however the reads,
// writes and the output's catch-up interleave: the card plays voices lazily, and the quick
// "nothing due" answers of the register paths must never hide a frame that has fallen due.
#include <gtest/gtest.h>

#include "machine/gf1_test_card.h"

namespace gf1test {
namespace {

constexpr uint32_t START = 0x1000;
constexpr uint32_t END = 0x9000;  // far beyond the frames played here: no loop

uint32_t Expected(uint64_t frames, uint32_t samplesPerFrame) {
    return static_cast<uint32_t>((START + frames * samplesPerFrame) << 9);
}

TEST(Gf1RegisterReads, PositionsFollowTheFramesDueAtEachRead) {
    enum class Between { NOTHING, OTHER_VOICE_WRITE, CATCH_UP, MEMORY_WRITE };
    for (const Between between :
         {Between::NOTHING, Between::OTHER_VOICE_WRITE, Between::CATCH_UP, Between::MEMORY_WRITE}) {
        SCOPED_TRACE(static_cast<int>(between));
        TestCard card;
        card.Start(14);
        card.Play({.voice = 3, .mode = 0, .fc = FC_ONE, .position = START, .end = END});
        card.Play({.voice = 9, .mode = 0, .fc = 2 * FC_ONE, .position = START, .end = END});
        // Uneven steps: some within one frame, some of many frames, one past the lazy stretch.
        const uint64_t steps[] = {1, 1, 0, 2, 13, 1, 5000, 3, 1, 1, 700, 1};
        uint64_t frame = 0;
        for (const uint64_t step : steps) {
            frame += step;
            card.AdvanceTo(card.TimeOfFrame(frame));
            switch (between) {
                case Between::NOTHING: break;
                case Between::OTHER_VOICE_WRITE:
                    card.SelectVoice(20);
                    card.Write8(reg::REG_PAN, static_cast<uint8_t>(frame & 0x0F));
                    break;
                case Between::CATCH_UP: card.gf1.CatchUp(); break;
                case Between::MEMORY_WRITE: card.Poke(0xF0000, static_cast<uint8_t>(frame)); break;
            }
            card.SelectVoice(3);
            EXPECT_EQ(card.ReadPosition(), Expected(frame, 1)) << "frame " << frame;
            // A read a little later, still within the same frame, finds the same.
            card.Advance(1);
            card.SelectVoice(9);
            EXPECT_EQ(card.ReadPosition(), Expected(frame, 2)) << "frame " << frame;
        }
    }
}

TEST(Gf1RegisterReads, ARampEndsAtTheFrameItReachesItsBound) {
    TestCard card;
    card.Start(14);
    card.Play({.voice = 2,
               .mode = reg::VOICE_LOOP,
               .fc = FC_ONE,
               .position = START,
               .loopStart = START,
               .end = END,
               .volume = 0x4000});
    card.SelectVoice(2);
    card.Write8(reg::REG_RAMP_RATE, 0x10);  // 16 steps a frame
    card.Write8(reg::REG_RAMP_START, 0x40);
    card.Write8(reg::REG_RAMP_END, 0x50);  // 0x400 -> 0x500: 16 frames
    card.Write8(reg::REG_RAMP_CONTROL, 0);
    uint16_t last = 0x4000;
    int frame = 0;
    for (; frame < 40; ++frame) {
        card.AdvanceTo(card.TimeOfFrame(static_cast<uint64_t>(frame)));
        const uint16_t volume = card.Read16(reg::REG_CURRENT_VOLUME + reg::READ_OFFSET);
        EXPECT_GE(volume, last) << "frame " << frame;
        last = volume;
        if (card.Read8(reg::REG_RAMP_CONTROL + reg::READ_OFFSET) & reg::RAMP_STOPPED) break;
    }
    EXPECT_EQ(last, 0x5000);
    EXPECT_EQ(frame, 16) << "seen stopped at the frame the bound was reached";
}

}  // namespace
}  // namespace gf1test
