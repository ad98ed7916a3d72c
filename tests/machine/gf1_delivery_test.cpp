// The card's timer interrupt on the whole PC: through the latches and the 8259 pair to the
// handler installed with DPMI, at the card time of each expiry.
#include <gtest/gtest.h>

#include <vector>

#include "hw/gf1.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "support/test_pc.h"

namespace {

namespace reg = hw::gf1;
using machine::Nanoseconds;

// A card timer is programmed through the ports to expire every 20 ms, and a handler on its vector
// records the machine's clock at each call. One test expects a call at each expiry; the other
// leaves the card unacknowledged and expects a single call. The handler takes no arguments, so it
// shares the machine, the recorded times and the acknowledge switch with the tests through globals
// that SetUp and TearDown put back.
constexpr uint16_t BASE = 0x220;
constexpr uint8_t VECTOR_IRQ11 = 0x73;

void Write8(uint8_t r, uint8_t value) {
    platform::Outp(BASE + reg::PORT_REGISTER_SELECT, r);
    platform::Outp(BASE + reg::PORT_DATA_HIGH, value);
}

machine::Machine* machineUnderTest = nullptr;
std::vector<Nanoseconds> handlerTimes;
bool acknowledgeCard = true;

void TimerHandler() {
    handlerTimes.push_back(machineUnderTest->clock.now);
    // IRQ 11 is input 3 of the second 8259, which hangs on input 2 of the first, so each gets its
    // own specific end of interrupt.
    platform::Outp(0xA0, 0x63);
    platform::Outp(0x20, 0x62);
    if (acknowledgeCard) {
        // Dropping the enable bit clears the pending expiry and lets the line fall; setting it
        // again allows the next one to raise it.
        Write8(reg::REG_TIMER_CONTROL, 0xFB);
        Write8(reg::REG_TIMER_CONTROL, reg::TIMER1_IRQ_ENABLE);
    }
}

class Gf1DeliveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machineUnderTest = &pc.machine;
        handlerTimes.clear();
        platform::Regs r;
        const platform::FarHandler h = platform::HandlerAddress(TimerHandler);
        r.eax = 0x0205;
        r.ebx = VECTOR_IRQ11;
        r.ecx = h.selector;
        r.edx = h.offset;
        platform::Int386(0x31, r);
        // Bit 3 here unmasks IRQ 11, and bit 2 below unmasks the cascade it passes through.
        platform::Outp(0xA1, platform::Inp(0xA1) & 0xF7);
        platform::Outp(0x21, platform::Inp(0x21) & 0xFB);

        Write8(reg::REG_RESET, 0x00);
        Write8(reg::REG_RESET, 0x07);
        platform::Outp(BASE + reg::PORT_MIX_CONTROL, reg::MIX_LATCHES_ENABLE);
        Write8(reg::REG_TIMER1_COUNT, 6);  // 250 x 80 us = 20 ms
        Write8(reg::REG_TIMER_CONTROL, reg::TIMER1_IRQ_ENABLE);
        platform::Outp(BASE + reg::PORT_TIMER_CONTROL, reg::TIMER_INDEX_CONTROL);
        platform::Outp(BASE + reg::PORT_TIMER_DATA, reg::TIMER_DATA_START_TIMER1);
        // Taken right after the start write, because expiries are counted from there.
        started = pc.machine.clock.now;
    }
    void TearDown() override { acknowledgeCard = true; }

    zirk::testkit::TestPc pc;
    Nanoseconds started = 0;
};

TEST_F(Gf1DeliveryTest, EachExpiryRunsTheHandlerAtItsCardTime) {
    while (handlerTimes.size() < 5) platform::Halt();
    for (size_t i = 0; i < handlerTimes.size(); ++i) {
        EXPECT_EQ(handlerTimes[i],
                  started + static_cast<Nanoseconds>(i + 1) * 20 * machine::NS_PER_MS)
            << i;
    }
}

TEST_F(Gf1DeliveryTest, WithoutTheCardsAcknowledgeTheLineStaysUpAndNoMoreInterruptsCome) {
    acknowledgeCard = false;
    for (int i = 0; i < 10; ++i) platform::Halt();
    EXPECT_EQ(handlerTimes.size(), 1u);
    // By 60 ms the timer would have expired three times, so a single call cannot be due to too
    // short a wait.
    EXPECT_GE(pc.machine.clock.now, started + 60 * machine::NS_PER_MS);
}

}  // namespace
