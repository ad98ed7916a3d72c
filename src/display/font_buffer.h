// Conventional-memory state shared by the screen set-up and the DOS shell: the transfer buffer the
// bar glyphs pass through on their way to the BIOS, and the DPMI real-mode call structure.
#pragma once

#include <cstdint>

#include "platform/interrupts.h"

namespace zirk {

inline constexpr uint32_t FONT_BUFFER_SIZE = 80;

// 80 bytes below 1 MiB, allocated at start-up by the driver (AllocateDosBlocks).
extern uint8_t* fontBuffer;
// Cleared at start-up; SS:SP stay 0 so that the DPMI host supplies the real-mode stack.
extern platform::RealModeCall realModeCall;

}  // namespace zirk
