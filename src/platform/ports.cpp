#include "platform/ports.h"

#include "platform/memory.h"
#include "platform/state.h"

namespace platform {

using detail::S;

namespace {

// An interrupt can only be taken when the flag is set and a line is requested at the 8259 pair;
// nearly every port access finds neither, so that is asked here before the delivery proper.
inline void DeliverPending() {
    const detail::State& s = S();
    if (!s.interruptsEnabled) return;
    const machine::PicPair& pic = s.machine->pic;
    if ((pic.request[0] | pic.request[1]) == 0) return;
    detail::DeliverInterrupts();
}

// A port read takes bus time. Nearly always no timer event falls within it, and the clock just
// moves on.
inline void PassReadTime(machine::Machine& m) {
    const machine::Nanoseconds to = m.clock.now + machine::PORT_READ_COST;
    if (to < m.gf1.NextEvent()) {
        m.clock.now = to;
    } else {
        m.AdvanceTo(to);
    }
}

}  // namespace

uint8_t Inp(uint16_t port) {
    machine::Machine& m = *S().machine;
    PassReadTime(m);
    const uint8_t value = m.bus.Read8(port);
    DeliverPending();
    return value;
}

uint16_t Inpw(uint16_t port) {
    machine::Machine& m = *S().machine;
    PassReadTime(m);
    const uint16_t value = m.bus.Read16(port);
    DeliverPending();
    return value;
}

void Outp(uint16_t port, uint8_t value) {
    S().machine->bus.Write8(port, value);
    DeliverPending();
}

void Outpw(uint16_t port, uint16_t value) {
    S().machine->bus.Write16(port, value);
    DeliverPending();
}

void DisableInterrupts() {
    S().interruptsEnabled = false;
}

void EnableInterrupts() {
    S().interruptsEnabled = true;
    detail::DeliverInterrupts();
}

bool InterruptsEnabled() {
    return S().interruptsEnabled;
}

InterruptState SaveAndDisableInterrupts() {
    const bool previous = S().interruptsEnabled;
    S().interruptsEnabled = false;
    return previous;
}

void RestoreInterrupts(InterruptState state) {
    S().interruptsEnabled = state;
    detail::DeliverInterrupts();
}

namespace {

// The BIOS's own timer interrupt counts 65536 periods of the 1.193182 MHz interval timer a tick;
// here the count follows card time whenever the processor halts, where a program waits.
constexpr int64_t BIOS_TICK_NS = 65536LL * 1'000'000'000 / 1'193'182;

void UpdateBiosTickCount(machine::Machine& m) {
    const uint32_t ticks = static_cast<uint32_t>(m.clock.now / BIOS_TICK_NS);
    uint8_t* count = m.memory.data() + BIOS_TICK_COUNT_ADDRESS;
    for (int i = 0; i < 4; ++i) count[i] = static_cast<uint8_t>(ticks >> (8 * i));
}

}  // namespace

void Halt() {
    S().machine->Halt();
    UpdateBiosTickCount(*S().machine);
    detail::DeliverInterrupts();
}

}  // namespace platform
