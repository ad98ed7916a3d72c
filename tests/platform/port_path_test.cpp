// The port services: the card is called directly, everything else through the bus. Both ways
// must look the same to the program: what every read returns, card time, interrupt delivery and
// the frames rendered; and a card placed over the controllers leaves their ports to them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hw/gf1.h"
#include "hw/pic.h"
#include "machine/machine.h"
#include "platform/binding.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "support/test_pc.h"

namespace {

namespace gf1 = hw::gf1;
using zirk::testkit::TestPc;

machine::MachineSettings CardAt(uint16_t base) {
    machine::MachineSettings settings;
    settings.card.basePort = base;
    return settings;
}

struct Card {
    uint16_t base;
    uint16_t Port(uint16_t offset) const { return static_cast<uint16_t>(base + offset); }
    void Select(uint8_t reg) const { platform::Outp(Port(gf1::PORT_REGISTER_SELECT), reg); }
    void Write8(uint8_t reg, uint8_t value) const {
        Select(reg);
        platform::Outp(Port(gf1::PORT_DATA_HIGH), value);
    }
    void Write16(uint8_t reg, uint16_t value) const {
        Select(reg);
        platform::Outpw(Port(gf1::PORT_DATA_LOW), value);
    }
    uint8_t Read8(uint8_t reg) const {
        Select(reg);
        return platform::Inp(Port(gf1::PORT_DATA_HIGH));
    }
    uint16_t Read16(uint8_t reg) const {
        Select(reg);
        return platform::Inpw(Port(gf1::PORT_DATA_LOW));
    }
    void Address(uint32_t address) const {
        Write16(gf1::REG_DRAM_ADDRESS_LOW, static_cast<uint16_t>(address));
        Write8(gf1::REG_DRAM_ADDRESS_HIGH, static_cast<uint8_t>(address >> 16));
    }
    void Poke(uint32_t address, uint8_t value) const {
        Address(address);
        platform::Outp(Port(gf1::PORT_DRAM_DATA), value);
    }
    uint8_t Peek(uint32_t address) const {
        Address(address);
        return platform::Inp(Port(gf1::PORT_DRAM_DATA));
    }
};

TEST(PortPath, ACardOverTheControllersLeavesTheirPortsToThem) {
    for (const uint16_t base : {uint16_t{0x20}, uint16_t{0x40}, uint16_t{0xA0}}) {
        SCOPED_TRACE(base);
        TestPc pc(CardAt(base));
        const Card card{base};
        // The controllers were attached first and keep what they claim.
        const uint16_t maskPort = base == 0xA0 ? hw::pic::SLAVE_DATA : hw::pic::MASTER_DATA;
        if (base != 0x40) {
            platform::Outp(maskPort, 0x5A);
            EXPECT_EQ(platform::Inp(maskPort), 0x5A);
            EXPECT_EQ(pc.machine.pic.mask[base == 0xA0 ? 1 : 0], 0x5A);
        }
        // The card's upper ports are still its own.
        card.Write8(gf1::REG_RESET, gf1::RESET_RUN);
        card.Poke(0x1234, 0xC3);
        EXPECT_EQ(card.Peek(0x1234), 0xC3);
        EXPECT_FALSE(pc.machine.gf1.InReset());
    }
}

// Hooks the card's interrupt (IRQ 11, the slave's line 3) through DPMI, opens the cascade, and
// gives the slave `slaveMask`.
void HookCardInterrupt(platform::InterruptHandler handler, uint8_t slaveMask) {
    platform::Regs r;
    const platform::FarHandler h = platform::HandlerAddress(handler);
    r.eax = 0x0205;
    r.ebx = 0x73;
    r.ecx = h.selector;
    r.edx = h.offset;
    platform::Int386(platform::DPMI_INTERRUPT, r);
    platform::Outp(hw::pic::SLAVE_DATA, slaveMask);
    platform::Outp(hw::pic::MASTER_DATA, 0xFB & platform::Inp(hw::pic::MASTER_DATA));
}

// Records what a driver-like program sees: every value read and the card time after it.
struct Seen {
    std::vector<uint32_t> values;
    std::vector<machine::Nanoseconds> times;
    std::vector<machine::Nanoseconds> interrupts;
    bool operator==(const Seen&) const = default;
};
Seen* seen = nullptr;
Card* handlerCard = nullptr;

void TimerHandler() {
    seen->interrupts.push_back(platform::CurrentMachine().clock.now);
    // Acknowledge every voice at the card, the timer (clear and set its enable), then both
    // controllers.
    for (int i = 0; i < 32; ++i) {
        const uint8_t source = handlerCard->Read8(gf1::REG_IRQ_SOURCE);
        seen->values.push_back(source);
        if ((source & 0xC0) == 0xC0) break;
    }
    handlerCard->Write8(gf1::REG_TIMER_CONTROL, 0);
    handlerCard->Write8(gf1::REG_TIMER_CONTROL, gf1::TIMER1_IRQ_ENABLE);
    platform::Outp(hw::pic::SLAVE_COMMAND, 0x63);
    platform::Outp(hw::pic::MASTER_COMMAND, 0x62);
}

Seen RunProtocol(bool traced) {
    TestPc pc;
    std::vector<machine::PortAccess> trace;
    if (traced) pc.machine.bus.trace = &trace;
    Seen result;
    seen = &result;
    Card card{0x220};
    handlerCard = &card;
    const auto note = [&](uint32_t value) {
        result.values.push_back(value);
        result.times.push_back(pc.machine.clock.now);
    };

    HookCardInterrupt(TimerHandler, 0xF7);

    card.Write8(gf1::REG_RESET, 0);
    for (int i = 0; i < 12; ++i) note(platform::Inp(card.Port(gf1::PORT_MIX_CONTROL)));
    card.Write8(gf1::REG_RESET, gf1::RESET_RUN | gf1::RESET_DAC_ENABLE | gf1::RESET_IRQ_ENABLE);
    card.Write8(gf1::REG_ACTIVE_VOICES, gf1::ACTIVE_VOICES_FIXED_BITS | 13);
    platform::Outp(card.Port(gf1::PORT_MIX_CONTROL), gf1::MIX_LATCHES_ENABLE);

    // A looped sawtooth, uploaded byte by byte and read back.
    for (uint32_t i = 0; i < 256; ++i) card.Poke(0x100 + i, static_cast<uint8_t>(i * 7));
    for (uint32_t i = 0; i < 256; i += 37) note(card.Peek(0x100 + i));

    // Two voices: one looping, one ramping its volume down with the ramp's interrupt enabled.
    for (uint8_t voice = 0; voice < 2; ++voice) {
        platform::Outp(card.Port(gf1::PORT_VOICE_SELECT), voice);
        card.Write16(gf1::REG_FREQUENCY, static_cast<uint16_t>(1024 + 300 * voice));
        card.Write16(gf1::REG_START_HIGH, 0x100 >> 7);
        card.Write16(gf1::REG_START_LOW, 0);
        card.Write16(gf1::REG_END_HIGH, 0x1FF >> 7);
        card.Write16(gf1::REG_END_LOW, (0x1FF & 0x7F) << 9);
        card.Write16(gf1::REG_CURRENT_HIGH, 0x100 >> 7);
        card.Write16(gf1::REG_CURRENT_LOW, 0);
        card.Write16(gf1::REG_CURRENT_VOLUME, 0xE000);
        card.Write8(gf1::REG_PAN, static_cast<uint8_t>(3 + 8 * voice));
        card.Write8(gf1::REG_VOICE_CONTROL, gf1::VOICE_LOOP);
    }
    platform::Outp(card.Port(gf1::PORT_VOICE_SELECT), 1);
    card.Write8(gf1::REG_RAMP_RATE, 0x3F);
    card.Write8(gf1::REG_RAMP_START, 0x40);
    card.Write8(gf1::REG_RAMP_END, 0xE0);
    card.Write8(gf1::REG_RAMP_CONTROL, gf1::RAMP_DECREASING | gf1::RAMP_IRQ_ENABLE);
    for (int poll = 0; poll < 2000; ++poll) {
        const uint8_t ramp = card.Read8(gf1::REG_RAMP_CONTROL + gf1::READ_OFFSET);
        note(ramp);
        note(card.Read16(gf1::REG_CURRENT_VOLUME + gf1::READ_OFFSET));
        if (ramp & gf1::RAMP_STOPPED) break;
    }
    note(platform::Inp(card.Port(gf1::PORT_IRQ_STATUS)));
    note(card.Read8(gf1::REG_IRQ_SOURCE));
    platform::Outp(card.Port(gf1::PORT_VOICE_SELECT), 0);
    note(card.Read16(gf1::REG_CURRENT_HIGH + gf1::READ_OFFSET));
    note(card.Read16(gf1::REG_CURRENT_LOW + gf1::READ_OFFSET));

    // Timer 1 interrupts while the program waits.
    card.Write8(gf1::REG_TIMER1_COUNT, 0x80);
    card.Write8(gf1::REG_TIMER_CONTROL, gf1::TIMER1_IRQ_ENABLE);
    platform::Outp(card.Port(gf1::PORT_TIMER_CONTROL), gf1::TIMER_INDEX_CONTROL);
    platform::Outp(card.Port(gf1::PORT_TIMER_DATA), gf1::TIMER_DATA_START_TIMER1);
    for (int i = 0; i < 5; ++i) platform::Halt();
    for (int i = 0; i < 3000; ++i) note(platform::Inp(card.Port(gf1::PORT_MIX_CONTROL)));
    note(platform::Inp(card.Port(gf1::PORT_TIMER_CONTROL)));

    pc.machine.Flush();
    note(static_cast<uint32_t>(pc.sink.samples.size()));
    for (size_t i = 0; i < pc.sink.samples.size(); i += 97) {
        note(static_cast<uint16_t>(pc.sink.samples[i]));
    }
    pc.machine.bus.trace = nullptr;
    seen = nullptr;
    handlerCard = nullptr;
    return result;
}

TEST(PortPath, DirectCallsAndTheBusSeeTheSameCard) {
    const Seen direct = RunProtocol(false);
    const Seen bus = RunProtocol(true);
    EXPECT_EQ(direct.values, bus.values);
    EXPECT_EQ(direct.times, bus.times);
    EXPECT_EQ(direct.interrupts, bus.interrupts);
    // The protocol did what it set out to do, or the comparison would prove little.
    EXPECT_GE(direct.interrupts.size(), 5u) << "timer interrupts during the waits";

    ASSERT_GE(direct.values.size(), 20u);
    EXPECT_EQ(direct.values[12], 0u) << "the first byte read back";
    EXPECT_EQ(direct.values[13], (37u * 7) & 0xFF);
}

int waitingHandlerCalls = 0;
void CountingHandler() {
    ++waitingHandlerCalls;
    Card{0x220}.Write8(gf1::REG_TIMER_CONTROL, 0);  // the timer's acknowledgement: its line falls
    platform::Outp(hw::pic::SLAVE_COMMAND, hw::pic::NONSPECIFIC_EOI);
    platform::Outp(hw::pic::MASTER_COMMAND, hw::pic::NONSPECIFIC_EOI);
}

// Most card accesses move only the card's latches, and the port services then skip asking the
// controllers for an interrupt. A request that waits (its line masked, or the flag clear) must
// still be taken by the very call that frees it, however many such accesses came between; and a
// card access that raises the line delivers before it returns.
TEST(PortPath, AWaitingRequestIsTakenByTheCallThatFreesIt) {
    enum class Hold { MASK, FLAG };
    for (const Hold hold : {Hold::MASK, Hold::FLAG}) {
        SCOPED_TRACE(hold == Hold::MASK ? "masked" : "flag clear");
        TestPc pc;
        const Card card{0x220};
        waitingHandlerCalls = 0;
        HookCardInterrupt(CountingHandler, hold == Hold::MASK ? 0xFF : 0xF7);
        if (hold == Hold::FLAG) platform::DisableInterrupts();

        card.Write8(gf1::REG_RESET, gf1::RESET_RUN | gf1::RESET_DAC_ENABLE | gf1::RESET_IRQ_ENABLE);
        platform::Outp(card.Port(gf1::PORT_MIX_CONTROL), gf1::MIX_LATCHES_ENABLE);
        card.Write8(gf1::REG_TIMER1_COUNT, 0xFF);
        card.Write8(gf1::REG_TIMER_CONTROL, gf1::TIMER1_IRQ_ENABLE);
        platform::Outp(card.Port(gf1::PORT_TIMER_CONTROL), gf1::TIMER_INDEX_CONTROL);
        platform::Outp(card.Port(gf1::PORT_TIMER_DATA), gf1::TIMER_DATA_START_TIMER1);
        // Delay reads until the timer has expired and its request waits at the slave.
        for (int i = 0; i < 200 && pc.machine.pic.request[1] == 0; ++i) {
            static_cast<void>(platform::Inp(card.Port(gf1::PORT_MIX_CONTROL)));
        }
        ASSERT_NE(pc.machine.pic.request[1], 0) << "the timer's request";
        // Latch-only accesses of every kind the door takes quietly.
        for (int i = 0; i < 50; ++i) {
            platform::Outp(card.Port(gf1::PORT_VOICE_SELECT), static_cast<uint8_t>(i & 31));
            card.Poke(0x2000 + static_cast<uint32_t>(i), static_cast<uint8_t>(i));
            static_cast<void>(card.Read8(gf1::REG_VOICE_CONTROL + gf1::READ_OFFSET));
            static_cast<void>(platform::Inp(card.Port(gf1::PORT_MIX_CONTROL)));
        }
        EXPECT_EQ(waitingHandlerCalls, 0);
        if (hold == Hold::MASK) {
            platform::Outp(hw::pic::SLAVE_DATA, 0xF7);
        } else {
            platform::EnableInterrupts();
        }
        EXPECT_EQ(waitingHandlerCalls, 1) << "taken by the call that frees it";

        // The line raised by a card access: the voice's ramp interrupt, enabled as the ramp has
        // already ended, is pending at once; the write that enables it delivers.
        platform::Outp(card.Port(gf1::PORT_VOICE_SELECT), 3);
        card.Write8(gf1::REG_RAMP_CONTROL, gf1::RAMP_IRQ_ENABLE | gf1::RAMP_IRQ_PENDING);
        EXPECT_EQ(waitingHandlerCalls, 2) << "delivered before the write returned";
    }
}

}  // namespace
