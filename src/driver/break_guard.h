// Keeps Ctrl+C (interrupt 23h) and Ctrl+Break (1Bh) harmless: both real-mode vectors point at the
// IRET byte while the program runs, and get their old values back for the shell and at exit.
#pragma once

#include <cstdint>

namespace zirk {

// Segment in the high half, offset in the low half.
extern uint32_t savedVector1B;
extern uint32_t savedVector23;

inline constexpr uint8_t CTRL_BREAK_VECTOR = 0x1B;
inline constexpr uint8_t CTRL_C_VECTOR = 0x23;

// Records the vectors in force and points both at `iretBlock`. Does nothing when in place.
void InstallBreakGuard();
// Puts the recorded vectors back. Does nothing when the guard is not in place, so a vector is
// never set from a record that was never taken.
void RemoveBreakGuard();

// Program start: no guard in place.
void ResetBreakGuard();

uint32_t GetRealModeVector(uint8_t vector);
void SetRealModeVector(uint8_t vector, uint32_t segmentOffset);

}  // namespace zirk
