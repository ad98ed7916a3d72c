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
template <typename Value>
[[gnu::noinline]] Value DeliverThenReturn(Value value) {
    detail::DeliverInterrupts();
    return value;
}
inline bool InterruptDue(const machine::Machine& m) {
    return S().interruptsEnabled && m.pic.AnyRequest();
}
inline void DeliverPending(const machine::Machine& m) {
    if (InterruptDue(m)) [[unlikely]]
        Deliver();
}
template <typename Value>
inline Value DeliverPending(const machine::Machine& m, Value value) {
    if (InterruptDue(m)) [[unlikely]]
        return DeliverThenReturn(value);
    return value;
}

// The whole way, for everything the card's quick paths leave: the card's other ports and
// registers, a catch-up before the access, every other device, every traced access.
template <typename Value>
[[gnu::noinline]] Value Read(machine::Machine& m, uint16_t port) {
    const uint32_t offset = m.bus.WindowOffset(port);
    Value value;
    if constexpr (sizeof(Value) == 1) {
        value = offset != machine::IoBus::NO_WINDOW ? m.gf1.Read8At(offset) : m.bus.Read8(port);
    } else {
        value = offset != machine::IoBus::NO_WINDOW ? m.gf1.Read16At(offset) : m.bus.Read16(port);
    }
    DeliverPending(m);
    return value;
}
// A port read takes bus time, here with a timer event falling within it.
template <typename Value>
[[gnu::noinline]] Value AdvanceThenRead(machine::Machine& m, uint16_t port,
                                        machine::Nanoseconds to) {
    m.AdvanceTo(to);
    return Read<Value>(m, port);
}
template <typename Value>
[[gnu::noinline]] void Write(machine::Machine& m, uint16_t port, Value value) {
    const uint32_t offset = m.bus.WindowOffset(port);
    if constexpr (sizeof(Value) == 1) {
        if (offset != machine::IoBus::NO_WINDOW) {
            m.gf1.Write8At(offset, value);
        } else {
            m.bus.Write8(port, value);
        }
    } else {
        if (offset != machine::IoBus::NO_WINDOW) {
            m.gf1.Write16At(offset, value);
        } else {
            m.bus.Write16(port, value);
        }
    }
    DeliverPending(m);
}

}  // namespace

// The card takes nearly every access, and nearly always one of its quick paths does: the card is
// called directly, and the rest of the way is taken out of line.
uint8_t Inp(uint16_t port) {
    machine::Machine& m = *S().machine;
    const machine::Nanoseconds to = m.clock.now + machine::PORT_READ_COST;
    if (to >= m.gf1.NextEvent()) [[unlikely]]
        return AdvanceThenRead<uint8_t>(m, port, to);
    m.clock.now = to;  // before the read: a voice is read as of the end of the bus cycle
    const uint32_t offset = m.bus.WindowOffset(port);
    uint8_t value;
    if (offset == machine::IoBus::NO_WINDOW || !m.gf1.QuickRead8At(offset, value, to))
        [[unlikely]] {
        return Read<uint8_t>(m, port);
    }
    return DeliverPending(m, value);
}

uint16_t Inpw(uint16_t port) {
    machine::Machine& m = *S().machine;
    const machine::Nanoseconds to = m.clock.now + machine::PORT_READ_COST;
    if (to >= m.gf1.NextEvent()) [[unlikely]]
        return AdvanceThenRead<uint16_t>(m, port, to);
    m.clock.now = to;
    const uint32_t offset = m.bus.WindowOffset(port);
    uint16_t value;
    if (offset == machine::IoBus::NO_WINDOW || !m.gf1.QuickRead16At(offset, value, to))
        [[unlikely]] {
        return Read<uint16_t>(m, port);
    }
    return DeliverPending(m, value);
}

void Outp(uint16_t port, uint8_t value) {
    machine::Machine& m = *S().machine;
    const uint32_t offset = m.bus.WindowOffset(port);
    if (offset == machine::IoBus::NO_WINDOW || !m.gf1.QuickWrite8At(offset, value)) [[unlikely]] {
        return Write<uint8_t>(m, port, value);
    }
    DeliverPending(m);
}

void Outpw(uint16_t port, uint16_t value) {
    machine::Machine& m = *S().machine;
    const uint32_t offset = m.bus.WindowOffset(port);
    if (offset == machine::IoBus::NO_WINDOW || !m.gf1.QuickWrite16At(offset, value)) [[unlikely]] {
        return Write<uint16_t>(m, port, value);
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
