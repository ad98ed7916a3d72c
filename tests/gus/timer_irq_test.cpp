// Timer 1 programming, the interrupt controllers, the DPMI vectors and the handler's
// acknowledgements, on the emulated PC.
#include <gtest/gtest.h>

#include "gus/card_setup.h"
#include "gus/gus.h"
#include "gus/timer_irq.h"
#include "gus_fixture.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace zirk::gustest {
namespace {

class TimerIrqTest : public testing::Test {
  protected:
    // The body runs after pc is built, so the probe finds the emulated card. EXPECT is used
    // because an ASSERT returns from its function, which a constructor does not allow.
    TimerIrqTest() { EXPECT_TRUE(GusProbe(BASE, 11)); }
    TracedPc pc;
};

struct TempoWritesCase {
    uint8_t bpm;
    uint8_t countRegister;
    uint32_t divider;
};

TEST_F(TimerIrqTest, SetTimerTempoProgramsAndStartsTimer1) {
    // The register holds 256 minus the count: tempo 125 needs 250 steps of 80 microseconds, giving
    // 6. Tempo 32 needs about 976 steps, too many for one byte, so 244 steps are repeated four
    // times.
    const TempoWritesCase cases[] = {{125, 6, 1}, {32, 12, 4}, {255, 134, 1}, {1, 12, 128}};
    for (const TempoWritesCase& c : cases) {
        pc.Record();
        SetTimerTempo(c.bpm);
        pc.StopRecording();
        const auto writes = RegisterWrites(pc.trace);
        EXPECT_EQ(writes, (std::vector<RegisterWrite>{{-1, 0x46, c.countRegister, false},
                                                      {-1, 0x45, 0x04, false}}))
            << int(c.bpm);
        EXPECT_EQ(PortWrites(pc.trace, BASE + 8), std::vector<uint16_t>{0x04});
        EXPECT_EQ(PortWrites(pc.trace, BASE + 9), std::vector<uint16_t>{0x01});
        EXPECT_EQ(gusCard.timerDivider, c.divider);
        // The countdown starts full, so the first tick comes after a whole period.
        EXPECT_EQ(gusCard.timerCountdown, c.divider);
    }
}

TEST_F(TimerIrqTest, TempoZeroChangesNothing) {
    SetTimerTempo(125);
    pc.Record();
    SetTimerTempo(0);
    // An empty trace rules out reads as well as writes, and the divider of tempo 125 stays in
    // force.
    EXPECT_TRUE(pc.trace.empty());
    EXPECT_EQ(gusCard.timerDivider, 1u);
}

TEST_F(TimerIrqTest, SetTimerTempoPutsTheInterruptFlagBack) {
    for (bool enabled : {true, false}) {
        if (enabled) {
            platform::EnableInterrupts();
        } else {
            platform::DisableInterrupts();
        }
        SetTimerTempo(100);
        EXPECT_EQ(platform::InterruptsEnabled(), enabled);
    }
    // The loop's last pass leaves interrupts disabled.
    platform::EnableInterrupts();
}

struct PicCase {
    uint8_t line;
    uint8_t masterAfterUnmask;
    uint8_t slaveAfterUnmask;
    uint8_t masterAfterMask;
    uint8_t slaveAfterMask;
    std::vector<std::pair<uint16_t, uint16_t>> eoiWrites;  // port, value
};

TEST_F(TimerIrqTest, MaskUnmaskAndEndOfInterrupt) {
    const PicCase cases[] = {
        {5, 0xDF, 0xFF, 0xFF, 0xFF, {{0x20, 0x65}}},
        {11, 0xFB, 0xF7, 0xFB, 0xFF, {{0xA0, 0x63}, {0x20, 0x62}}},
        {2, 0xFB, 0xFF, 0xFF, 0xFF, {{0x20, 0x62}}},
        {15, 0xFB, 0x7F, 0xFB, 0xFF, {{0xA0, 0x67}, {0x20, 0x62}}},
    };
    for (const PicCase& c : cases) {
        platform::Outp(0x21, 0xFF);
        platform::Outp(0xA1, 0xFF);
        UnmaskIrq(c.line);
        EXPECT_EQ(pc.pc.machine.pic.mask[0], c.masterAfterUnmask) << int(c.line);
        EXPECT_EQ(pc.pc.machine.pic.mask[1], c.slaveAfterUnmask) << int(c.line);
        MaskIrq(c.line);
        EXPECT_EQ(pc.pc.machine.pic.mask[0], c.masterAfterMask) << int(c.line);
        EXPECT_EQ(pc.pc.machine.pic.mask[1], c.slaveAfterMask) << int(c.line);

        pc.Record();
        SendEoi(c.line);
        pc.StopRecording();
        std::vector<std::pair<uint16_t, uint16_t>> eoi;
        for (const machine::PortAccess& a : pc.trace) {
            // Only byte writes are compared, in order: second controller before first.
            if (a.kind == machine::PortAccess::WRITE8) eoi.push_back({a.port, a.value});
        }
        EXPECT_EQ(eoi, c.eoiWrites) << int(c.line);
    }
}

TEST_F(TimerIrqTest, MaskingLeavesTheOtherLinesAlone) {
    // 0x5A has bit 5 clear; masking adds 0x20 to give 0x7A.
    platform::Outp(0x21, 0x5A);
    MaskIrq(5);
    EXPECT_EQ(pc.pc.machine.pic.mask[0], 0x7A);
    UnmaskIrq(5);
    EXPECT_EQ(pc.pc.machine.pic.mask[0], 0x5A);
}

struct VectorCase {
    uint8_t masterBase;
    uint8_t slaveBase;
    uint8_t line;
    uint8_t vector;
};

TEST_F(TimerIrqTest, VectorsComeFromTheControllersBases) {
    const VectorCase cases[] = {
        {0x08, 0x70, 5, 0x0D},  {0x08, 0x70, 11, 0x73}, {0x08, 0x70, 0, 0x08},
        {0x08, 0x70, 15, 0x77}, {0x50, 0x58, 5, 0x55},  {0x50, 0x58, 11, 0x5B},
    };
    for (const VectorCase& c : cases) {
        pc.pc.machine.pic.baseVector[0] = c.masterBase;
        pc.pc.machine.pic.baseVector[1] = c.slaveBase;
        EXPECT_EQ(IrqVector(c.line), c.vector) << int(c.line);
    }
}

void SomeOtherHandler() {}

TEST_F(TimerIrqTest, SetAndGetIrqVectorRoundTrip) {
    const platform::FarHandler other = platform::HandlerAddress(&SomeOtherHandler);
    SetIrqVector(5, other.selector, other.offset);
    const SavedHandler got = GetIrqVector(5);
    EXPECT_EQ(got.selector, other.selector);
    EXPECT_EQ(got.offset, other.offset);
    // Line 11's vector is a different one.
    const SavedHandler eleven = GetIrqVector(11);
    EXPECT_NE(eleven.offset, other.offset);
}

TEST_F(TimerIrqTest, HandlerAcknowledgesControllersFirstThenTimer1AndCountsDown) {
    SetTimerTempo(32);  // four interrupts per tick
    pc.Record();
    GusInterruptHandler();
    pc.StopRecording();
    ASSERT_GE(pc.trace.size(), 2u);
    EXPECT_EQ(pc.trace[0].port, 0xA0);
    EXPECT_EQ(pc.trace[0].value, 0x63);
    EXPECT_EQ(pc.trace[1].port, 0x20);
    EXPECT_EQ(pc.trace[1].value, 0x62);
    EXPECT_EQ(RegisterWrites(pc.trace),
              (std::vector<RegisterWrite>{{-1, 0x45, 0xFB, false}, {-1, 0x45, 0x04, false}}));
    EXPECT_EQ(gusCard.timerCountdown, 3u);
    GusInterruptHandler();
    GusInterruptHandler();
    // Three calls take the count from 4 to 1, short of a tick.
    EXPECT_EQ(gusCard.timerCountdown, 1u);
}

TEST_F(TimerIrqTest, AnInterruptBeforeTheTimerWasProgrammedTicksNothing) {
    // Zero means not programmed; the handler has to test for it before counting down.
    ASSERT_EQ(gusCard.timerCountdown, 0u);
    GusInterruptHandler();
    EXPECT_EQ(gusCard.timerCountdown, 0u);
}

}  // namespace
}  // namespace zirk::gustest
