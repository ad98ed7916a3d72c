#include "platform/ports.h"

#include "platform/memory.h"
#include "platform/state.h"

namespace platform {

using detail::S;

namespace {

// An interrupt can only be taken when the flag is set and a line is requested at the 8259 pair;
// nearly every port access finds neither, so that is asked here before the delivery proper.
[[gnu::noinline]] void Deliver() {
    detail::DeliverInterrupts();
}
inline void DeliverPending(const machine::Machine& m) {
    if (S().interruptsEnabled && m.pic.AnyRequest()) [[unlikely]] Deliver();
}

// A port read takes bus time. Nearly always no timer event falls within it, and the clock just
// moves on.
[[gnu::noinline]] void AdvanceTo(machine::Machine& m, machine::Nanoseconds to) {
    m.AdvanceTo(to);
}
inline void PassReadTime(machine::Machine& m) {
    const machine::Nanoseconds to = m.clock.now + machine::PORT_READ_COST;
    if (to < m.gf1.NextEvent()) [[likely]] {
        m.clock.now = to;
    } else {
        AdvanceTo(m, to);
    }
}

// Every other device, and every traced access, through the bus.
[[gnu::noinline]] uint8_t BusRead8(machine::Machine& m, uint16_t port) {
    return m.bus.Read8(port);
}
[[gnu::noinline]] uint16_t BusRead16(machine::Machine& m, uint16_t port) {
    return m.bus.Read16(port);
}
[[gnu::noinline]] void BusWrite8(machine::Machine& m, uint16_t port, uint8_t value) {
    m.bus.Write8(port, value);
}
[[gnu::noinline]] void BusWrite16(machine::Machine& m, uint16_t port, uint16_t value) {
    m.bus.Write16(port, value);
}

}  // namespace

// The card takes nearly every access: it is called directly, its register paths inline.
uint8_t Inp(uint16_t port) {
    machine::Machine& m = *S().machine;
    PassReadTime(m);
    const uint32_t offset = m.bus.WindowOffset(port);
    const uint8_t value =
        offset != machine::IoBus::NO_WINDOW ? m.gf1.Read8At(offset) : BusRead8(m, port);
    DeliverPending(m);
    return value;
}

uint16_t Inpw(uint16_t port) {
    machine::Machine& m = *S().machine;
    PassReadTime(m);
    const uint32_t offset = m.bus.WindowOffset(port);
    const uint16_t value =
        offset != machine::IoBus::NO_WINDOW ? m.gf1.Read16At(offset) : BusRead16(m, port);
    DeliverPending(m);
    return value;
}

void Outp(uint16_t port, uint8_t value) {
    machine::Machine& m = *S().machine;
    const uint32_t offset = m.bus.WindowOffset(port);
    if (offset != machine::IoBus::NO_WINDOW) {
        m.gf1.Write8At(offset, value);
    } else {
        BusWrite8(m, port, value);
    }
    DeliverPending(m);
}

void Outpw(uint16_t port, uint16_t value) {
    machine::Machine& m = *S().machine;
    const uint32_t offset = m.bus.WindowOffset(port);
    if (offset != machine::IoBus::NO_WINDOW) {
        m.gf1.Write16At(offset, value);
    } else {
        BusWrite16(m, port, value);
    }
    DeliverPending(m);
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
