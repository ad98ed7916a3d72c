// Port I/O and the processor's interrupt flag, as the program sees them.
//
// Every call here enters the emulated PC: a port read costs bus time, and with the interrupt flag
// set a due interrupt is delivered to its handler before the call returns.
#pragma once

#include <cstdint>

namespace platform {

uint8_t Inp(uint16_t port);
uint16_t Inpw(uint16_t port);
void Outp(uint16_t port, uint8_t value);
void Outpw(uint16_t port, uint16_t value);

// CLI / STI.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// PUSHF; CLI and POPF: hold interrupts off around a section and put the flag back as it was.
using InterruptState = bool;
InterruptState SaveAndDisableInterrupts();
void RestoreInterrupts(InterruptState state);

// HLT: wait for the next interrupt. With the flag clear, or when nothing is scheduled, time still
// passes a short block at a time, so that keys and the end of a run are noticed.
void Halt();

}  // namespace platform
