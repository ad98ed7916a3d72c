// The two timers in card time: periods, the interrupt line, acknowledge, mask, flags, restart,
// stop and reset.
#include <gtest/gtest.h>

#include "machine/gf1_test_card.h"

namespace gf1test {
namespace {

// Checks timer expiry in simulated nanoseconds, so every expected time is exact and nothing
// depends on the wall clock. Each test programs a count and an interrupt enable through the card's
// registers, starts the timer through the timer port, then moves the clock with the card's advance
// calls. Results are read from three places: the next scheduled event, the recorded interrupt line
// and the status ports. The fixture's card is new for each test, but loops inside a test carry its
// state over.
constexpr Nanoseconds US = 1000;

class Gf1TimersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        card.Start();
        card.AdvanceTo(12345);  // timers count from their start, not from time 0
    }
    // Takes two writes: the first selects the control register by its index, the second delivers
    // the value to it.
    void TimerControl(uint8_t value) {
        card.Out8(reg::PORT_TIMER_CONTROL, reg::TIMER_INDEX_CONTROL);
        card.Out8(reg::PORT_TIMER_DATA, value);
    }
    // As the driver starts its tick timer.
    void StartTimer1(uint8_t count) {
        // The count goes in before the start because starting loads it into the counter; a count
        // written afterwards waits for the next reload.
        card.Write8(reg::REG_TIMER1_COUNT, count);
        card.Write8(reg::REG_TIMER_CONTROL, reg::TIMER1_IRQ_ENABLE);
        TimerControl(reg::TIMER_DATA_START_TIMER1);
    }
    // As the driver's handler acknowledges timer 1.
    void Acknowledge() {
        // Clearing the enable bit drops the pending status and the line; the second write enables
        // the interrupt again so that the next expiry can raise it.
        card.Write8(reg::REG_TIMER_CONTROL, 0xFB);
        card.Write8(reg::REG_TIMER_CONTROL, reg::TIMER1_IRQ_ENABLE);
    }
    // Counts the records with a high level, which equals the rising edges as long as the card
    // reports the line only when it changes.
    int RisingEdges() const {
        int edges = 0;
        for (const auto& change : card.lineChanges) edges += change.level ? 1 : 0;
        return edges;
    }
    TestCard card;
};

TEST_F(Gf1TimersTest, Timer1ExpiresEvery256MinusCountSteps) {
    // Covers both extremes: count 0 gives the longest period, 256 steps or 20.48 ms, and 255 the
    // shortest, a single 80 microsecond step.
    for (const int count : {0, 2, 6, 128, 134, 255}) {
        SCOPED_TRACE(count);
        card.lineChanges.clear();
        const Nanoseconds period = (256 - count) * 80 * US;
        // The timer from the previous count is still running here; starting it again reloads it,
        // so the new period is measured from this moment.
        const Nanoseconds start = card.clock.now;
        StartTimer1(static_cast<uint8_t>(count));
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(card.gf1.NextEvent(), start + n * period);
            card.AdvanceTo(start + n * period - 1);
            EXPECT_FALSE(card.line);
            card.AdvanceTo(start + n * period);
            EXPECT_TRUE(card.line);
            EXPECT_EQ(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_TIMER1,
                      reg::IRQ_STATUS_TIMER1);
            Acknowledge();
            EXPECT_FALSE(card.line);
            EXPECT_EQ(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_TIMER1, 0);
        }
        EXPECT_EQ(RisingEdges(), 3);
        ASSERT_EQ(card.lineChanges.size(), 6u);
        // The changes alternate up and down, so index 2 is the second rise.
        EXPECT_EQ(card.lineChanges[2].at, start + 2 * period);
    }
}

TEST_F(Gf1TimersTest, Timer2CountsIn320MicrosecondSteps) {
    card.Write8(reg::REG_TIMER2_COUNT, 200);
    card.Write8(reg::REG_TIMER_CONTROL, reg::TIMER2_IRQ_ENABLE);
    const Nanoseconds start = card.clock.now;
    TimerControl(reg::TIMER_DATA_START_TIMER2);
    // 256 - 200 = 56 steps of 320 microseconds, or 17.92 ms.
    EXPECT_EQ(card.gf1.NextEvent(), start + 56 * 320 * US);
    card.AdvanceTo(card.gf1.NextEvent());
    EXPECT_TRUE(card.line);
    // The mask spans both timer bits, so this also shows that timer 1 stayed clear.
    EXPECT_EQ(card.In8(reg::PORT_IRQ_STATUS) & 0x0C, reg::IRQ_STATUS_TIMER2);
    EXPECT_EQ(card.In8(reg::PORT_TIMER_CONTROL), reg::TIMER_STATUS_ANY | reg::TIMER_STATUS_TIMER2);
    card.Write8(reg::REG_TIMER_CONTROL, 0);
    EXPECT_FALSE(card.line);
}

TEST_F(Gf1TimersTest, UnacknowledgedExpiriesKeepTheLineUpWithoutNewEdges) {
    StartTimer1(6);
    // Ends exactly on the third expiry, which still fires because events due at the target time
    // are run.
    card.Advance(3 * 250 * 80 * US);
    EXPECT_TRUE(card.line);
    EXPECT_EQ(RisingEdges(), 1);  // the controller would see one request
    Acknowledge();
    card.Advance(250 * 80 * US);
    EXPECT_EQ(RisingEdges(), 2);
}

TEST_F(Gf1TimersTest, FlagsInTheTimerPortFollowTheMaskAndResetFlags) {
    StartTimer1(6);
    card.AdvanceTo(card.gf1.NextEvent());
    EXPECT_EQ(card.In8(reg::PORT_TIMER_CONTROL), reg::TIMER_STATUS_ANY | reg::TIMER_STATUS_TIMER1);
    TimerControl(reg::TIMER_DATA_RESET_FLAGS);  // clears the flags, leaves the timer running
    EXPECT_EQ(card.In8(reg::PORT_TIMER_CONTROL), 0);
    EXPECT_NE(card.gf1.NextEvent(), machine::NEVER);
    EXPECT_TRUE(card.line);  // the status in 2x6 is acknowledged through 45h only

    Acknowledge();
    TimerControl(reg::TIMER_DATA_START_TIMER1 | reg::TIMER_DATA_MASK_TIMER1);
    card.AdvanceTo(card.gf1.NextEvent());
    EXPECT_EQ(card.In8(reg::PORT_TIMER_CONTROL), 0);  // masked: no flag
    EXPECT_TRUE(card.line);                           // but the interrupt still comes
}

TEST_F(Gf1TimersTest, WithoutItsEnableBitTheTimerRaisesNoInterrupt) {
    card.Write8(reg::REG_TIMER1_COUNT, 6);
    TimerControl(reg::TIMER_DATA_START_TIMER1);
    card.AdvanceTo(card.gf1.NextEvent());
    EXPECT_FALSE(card.line);
    EXPECT_EQ(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_TIMER1, 0);
    EXPECT_EQ(card.In8(reg::PORT_TIMER_CONTROL) & reg::TIMER_STATUS_TIMER1,
              reg::TIMER_STATUS_TIMER1);
}

TEST_F(Gf1TimersTest, TheLatchesGateTheLine) {
    card.Out8(reg::PORT_MIX_CONTROL, reg::MIX_LINE_IN_OFF | reg::MIX_LINE_OUT_OFF);
    StartTimer1(6);
    card.AdvanceTo(card.gf1.NextEvent());
    EXPECT_TRUE(card.In8(reg::PORT_IRQ_STATUS) & reg::IRQ_STATUS_TIMER1);
    EXPECT_FALSE(card.line);
    card.Out8(reg::PORT_MIX_CONTROL, reg::MIX_LATCHES_ENABLE);
    // The pending interrupt reaches the line as soon as the latches open, without another expiry.
    EXPECT_TRUE(card.line);
}

TEST_F(Gf1TimersTest, StartingAgainReloadsTheCounter) {
    StartTimer1(6);
    const Nanoseconds period = 250 * 80 * US;
    // 10 ms of the 20 ms period remain, so an expiry 8 ms away can only come from the reload.
    card.Advance(period / 2);
    // A tempo change: new count, and the next expiry is a whole new period away.
    card.Write8(reg::REG_TIMER1_COUNT, 156);
    TimerControl(reg::TIMER_DATA_START_TIMER1);
    EXPECT_EQ(card.gf1.NextEvent(), card.clock.now + 100 * 80 * US);
}

TEST_F(Gf1TimersTest, ACountWrittenWhileRunningTakesEffectAtTheNextReload) {
    StartTimer1(6);
    const Nanoseconds first = card.gf1.NextEvent();
    card.Write8(reg::REG_TIMER1_COUNT, 156);
    EXPECT_EQ(card.gf1.NextEvent(), first);
    card.AdvanceTo(first);
    EXPECT_EQ(card.gf1.NextEvent(), first + 100 * 80 * US);
}

TEST_F(Gf1TimersTest, StoppingOrResettingCancelsTheTimer) {
    StartTimer1(6);
    // A control value without the start bit stops the timer.
    TimerControl(0);
    EXPECT_EQ(card.gf1.NextEvent(), machine::NEVER);

    StartTimer1(6);
    card.AdvanceTo(card.gf1.NextEvent());
    EXPECT_TRUE(card.line);
    card.Write8(reg::REG_RESET, 0x00);
    EXPECT_EQ(card.gf1.NextEvent(), machine::NEVER);
    EXPECT_FALSE(card.line);
    EXPECT_EQ(card.In8(reg::PORT_IRQ_STATUS), 0);
    // Held in reset, a start does not run it.
    StartTimer1(6);
    EXPECT_EQ(card.gf1.NextEvent(), machine::NEVER);
    card.Write8(reg::REG_RESET, reg::RESET_RUN);
    StartTimer1(6);
    EXPECT_EQ(card.gf1.NextEvent(), card.clock.now + 250 * 80 * US);
}

TEST_F(Gf1TimersTest, BothTimersFireInTimeOrder) {
    card.Write8(reg::REG_TIMER1_COUNT, 0);    // 20.48 ms
    card.Write8(reg::REG_TIMER2_COUNT, 240);  // 5.12 ms
    // One register holds both enables, so they must be written together.
    card.Write8(reg::REG_TIMER_CONTROL, reg::TIMER1_IRQ_ENABLE | reg::TIMER2_IRQ_ENABLE);
    const Nanoseconds start = card.clock.now;
    TimerControl(reg::TIMER_DATA_START_TIMER1 | reg::TIMER_DATA_START_TIMER2);
    std::vector<Nanoseconds> events;
    // The bound admits 20.48 ms but not timer 2's next expiry at 25.6 ms.
    while (card.gf1.NextEvent() <= start + 21 * machine::NS_PER_MS) {
        events.push_back(card.gf1.NextEvent() - start);
        card.AdvanceTo(card.gf1.NextEvent());
    }
    // At 20.48 ms both expire in the same event.
    EXPECT_EQ(events, (std::vector<Nanoseconds>{5120 * US, 10240 * US, 15360 * US, 20480 * US}));
    EXPECT_EQ(card.In8(reg::PORT_IRQ_STATUS) & 0x0C, 0x0C);
}

}  // namespace
}  // namespace gf1test
