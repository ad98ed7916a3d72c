// Timer 1 count and software divider per tempo, and the interrupt controller table.
#include <gtest/gtest.h>

#include "gus/timer_irq.h"

namespace zirk {
namespace {

// Checks the arithmetic that turns a tempo into a timer 1 count and a software divider, without
// any emulated card, and the table of per-line controller values. One test pins chosen tempos
// exactly, and another sweeps the whole range for bounds and accuracy.
struct TempoCase {
    uint8_t bpm;
    uint32_t count;
    uint32_t divider;
    uint8_t reg;
    uint32_t tickMicroseconds;
};

TEST(TimerSettingForTempo, CountDividerAndPeriod) {
    const TempoCase cases[] = {
        {1, 244, 128, 12, 2498560}, {32, 244, 4, 12, 78080}, {100, 156, 2, 100, 24960},
        {122, 128, 2, 128, 20480},  {123, 254, 1, 2, 20320}, {125, 250, 1, 6, 20000},
        {255, 122, 1, 134, 9760},
    };
    for (const TempoCase& c : cases) {
        const TimerSetting s = TimerSettingForTempo(c.bpm);
        EXPECT_EQ(s.count, c.count) << int(c.bpm);
        EXPECT_EQ(s.divider, c.divider) << int(c.bpm);
        EXPECT_EQ(Timer1CountRegister(s.count), c.reg) << int(c.bpm);
        EXPECT_EQ(s.count * s.divider * 80, c.tickMicroseconds) << int(c.bpm);
    }
}

TEST(TimerSettingForTempo, EveryTempoFitsTheTimerAndStaysNearTheBeat) {
    // The counter is wider than the tempo because a uint8_t would wrap at 255 and never end the
    // loop.
    for (uint32_t bpm = 1; bpm <= 255; ++bpm) {
        const TimerSetting s = TimerSettingForTempo(static_cast<uint8_t>(bpm));
        EXPECT_GE(s.count, 122u) << bpm;
        EXPECT_LE(s.count, 254u) << bpm;
        const double wanted = 2.5e6 / bpm;
        // The error allowed is one count step times the divider: tempo 32 wants 78125 microseconds
        // and gets 78080, well within 320.
        EXPECT_NEAR(s.count * s.divider * 80.0, wanted, s.divider * 80.0) << bpm;
    }
    EXPECT_EQ(TimerSettingForTempo(0).divider, 0u);
}

TEST(PicIrqTable, MasterAndSlaveLines) {
    for (uint8_t line = 0; line < IRQ_LINE_COUNT; ++line) {
        const PicLine& p = picIrqTable[line];
        const uint8_t bit = line % 8;
        EXPECT_EQ(p.mask, static_cast<uint8_t>(~(1 << bit))) << int(line);
        EXPECT_EQ(p.eoi, 0x60 + bit) << int(line);
        EXPECT_EQ(p.commandPort, line < 8 ? 0x20 : 0xA0) << int(line);
        EXPECT_EQ(p.dataPort, line < 8 ? 0x21 : 0xA1) << int(line);
    }
}

}  // namespace
}  // namespace zirk
