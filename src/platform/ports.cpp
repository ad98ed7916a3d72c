#include "platform/ports.h"

#include "platform/state.h"

namespace platform {

using detail::S;

uint8_t Inp(uint16_t port) {
    machine::Machine& m = *S().machine;
    m.Advance(machine::PORT_READ_COST);
    const uint8_t value = m.bus.Read8(port);
    detail::DeliverInterrupts();
    return value;
}

uint16_t Inpw(uint16_t port) {
    machine::Machine& m = *S().machine;
    m.Advance(machine::PORT_READ_COST);
    const uint16_t value = m.bus.Read16(port);
    detail::DeliverInterrupts();
    return value;
}

void Outp(uint16_t port, uint8_t value) {
    S().machine->bus.Write8(port, value);
    detail::DeliverInterrupts();
}

void Outpw(uint16_t port, uint16_t value) {
    S().machine->bus.Write16(port, value);
    detail::DeliverInterrupts();
}

void DisableInterrupts() { S().interruptsEnabled = false; }

void EnableInterrupts() {
    S().interruptsEnabled = true;
    detail::DeliverInterrupts();
}

bool InterruptsEnabled() { return S().interruptsEnabled; }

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
