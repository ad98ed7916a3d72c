// The BIOS video services (int 10h), reached directly or through DPMI 0300h. Internal to the
// platform.
#pragma once

#include <cstdint>

namespace platform::detail {

// Registers as the BIOS sees them; ES:BP is a real-mode address into conventional memory.
struct BiosVideoRegs {
    uint32_t eax, ebx, ecx, edx, ebp;
    uint16_t es;
};
void BiosVideo(BiosVideoRegs& regs);

}  // namespace platform::detail
