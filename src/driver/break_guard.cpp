/*
 * Points the real-mode Ctrl-Break and Ctrl-C vectors at iretBlock through DPMI calls, and later
 * puts the saved ones back. iretBlock must be set before installing and stay allocated until
 * removal.
 */
#include "driver/break_guard.h"

#include "driver/dos_memory.h"
#include "platform/dpmi_numbers.h"
#include "platform/interrupts.h"

namespace zirk {

uint32_t savedVector1B = 0;
uint32_t savedVector23 = 0;

namespace {

bool guardInstalled = false;

}  // namespace

uint32_t GetRealModeVector(uint8_t vector) {
    platform::Regs regs;
    regs.eax = platform::dpmi::GET_REAL_MODE_VECTOR;
    regs.ebx = vector;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
    // Segment in the high half, offset in the low: F000:1234 becomes 0xF0001234, which
    // SetRealModeVector splits again.
    return (uint32_t{platform::Low16(regs.ecx)} << 16) | platform::Low16(regs.edx);
}

void SetRealModeVector(uint8_t vector, uint32_t segmentOffset) {
    platform::Regs regs;
    regs.eax = platform::dpmi::SET_REAL_MODE_VECTOR;
    regs.ebx = vector;
    regs.ecx = segmentOffset >> 16;
    regs.edx = segmentOffset & 0xFFFF;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
}

void InstallBreakGuard() {
    // A second install would save iretBlock's own address over the original vectors.
    if (guardInstalled || iretBlock == nullptr) return;
    savedVector1B = GetRealModeVector(CTRL_BREAK_VECTOR);
    savedVector23 = GetRealModeVector(CTRL_C_VECTOR);
    uint32_t iret = RealModeAddressOf(iretBlock);
    SetRealModeVector(CTRL_BREAK_VECTOR, iret);
    SetRealModeVector(CTRL_C_VECTOR, iret);
    guardInstalled = true;
}

void RemoveBreakGuard() {
    if (!guardInstalled) return;
    SetRealModeVector(CTRL_BREAK_VECTOR, savedVector1B);
    SetRealModeVector(CTRL_C_VECTOR, savedVector23);
    guardInstalled = false;
}

// Writes no vectors; after this, RemoveBreakGuard does nothing until the next install.
void ResetBreakGuard() {
    guardInstalled = false;
    savedVector1B = 0;
    savedVector23 = 0;
}

}  // namespace zirk
