#include "platform/ports.h"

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

}  // namespace

uint8_t Inp(uint16_t port) {
    machine::Machine& m = *S().machine;
    m.Advance(machine::PORT_READ_COST);
    const uint8_t value = m.bus.Read8(port);
    DeliverPending();
    return value;
}

uint16_t Inpw(uint16_t port) {
    machine::Machine& m = *S().machine;
    m.Advance(machine::PORT_READ_COST);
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

void Halt() {
    S().machine->Halt();
    detail::DeliverInterrupts();
}

}  // namespace platform
