#include "platform/ports.h"

#include <cstdio>
#include <cstdlib>

#include "platform/memory.h"
#include "platform/state.h"

namespace platform {

using detail::S;

namespace {

// An interrupt can only be taken when a line is requested at the 8259 pair and the flag is set;
// nearly every port access finds no request, so that is asked first, here, before the delivery
// proper.
[[gnu::noinline]] void Deliver() {
    detail::DeliverInterrupts();
}
template <typename Value>
[[gnu::noinline]] Value DeliverThenReturn(Value value) {
    detail::DeliverInterrupts();
    return value;
}
inline bool InterruptDue(const machine::Machine& m) {
    return m.pic.AnyRequest() && S().interruptsEnabled;
}
inline void DeliverPending(const machine::Machine& m) {
    if (InterruptDue(m)) [[unlikely]]
        Deliver();
}

// Every service call that may leave an interrupt deliverable delivers it before it returns, so
// between calls either the flag is clear or nothing is deliverable. An access that changed
// neither the 8259 pair nor the flag (the bus says so: a card access that only moved the card's
// latches) finds nothing to deliver and skips the question. The checking build asks it anyway
// and stops the program where the answer is yes.
[[noreturn, gnu::noinline, maybe_unused]] void UndeliveredInterrupt(int vector) {
    std::fprintf(stderr, "interrupt vector %02Xh left undelivered after a quiet port access\n",
                 vector);
    std::abort();
}
inline void ExpectNothingDue(const machine::Machine& m) {
    if constexpr (machine::gf1::CHECKED) {
        if (S().interruptsEnabled && m.pic.PendingVector() >= 0) {
            UndeliveredInterrupt(m.pic.PendingVector());
        }
    }
}
inline void AfterAccess(const machine::Machine& m, bool mayInterrupt) {
    if (mayInterrupt) {
        DeliverPending(m);
    } else {
        ExpectNothingDue(m);
    }
}

// A port read takes bus time, here with a timer event falling within it.
template <typename Value>
[[gnu::noinline]] Value AdvanceThenRead(machine::Machine& m, uint16_t port,
                                        machine::Nanoseconds to) {
    m.AdvanceTo(to);
    bool mayInterrupt;
    const Value value = m.In<Value>(port, mayInterrupt);
    if (InterruptDue(m)) [[unlikely]]
        return DeliverThenReturn(value);
    return value;
}

template <typename Value>
inline Value Read(uint16_t port) {
    machine::Machine& m = *S().machine;
    const machine::Nanoseconds to = m.clock.now + machine::PORT_READ_COST;
    if (to >= m.NextEvent()) [[unlikely]]
        return AdvanceThenRead<Value>(m, port, to);
    m.clock.now = to;  // before the read: a voice is read as of the end of the bus cycle
    bool mayInterrupt;
    const Value value = m.In<Value>(port, mayInterrupt);
    if (mayInterrupt && InterruptDue(m)) [[unlikely]]
        return DeliverThenReturn(value);
    if (!mayInterrupt) ExpectNothingDue(m);
    return value;
}

}  // namespace

uint8_t Inp(uint16_t port) {
    return Read<uint8_t>(port);
}

uint16_t Inpw(uint16_t port) {
    return Read<uint16_t>(port);
}

void Outp(uint16_t port, uint8_t value) {
    machine::Machine& m = *S().machine;
    AfterAccess(m, m.Out(port, value));
}

void Outpw(uint16_t port, uint16_t value) {
    machine::Machine& m = *S().machine;
    AfterAccess(m, m.Out(port, value));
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
