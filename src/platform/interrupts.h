// Software interrupts with a register block (DOS 21h, BIOS 10h, DPMI 31h), the DPMI real-mode call
// structure, and protected-mode interrupt handlers.
#pragma once

#include <cstdint>

namespace platform {

struct Regs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    uint16_t ds = 0, es = 0;
    bool carry = false;
    // A flat 32-bit offset cannot hold a host pointer, so the buffer that DS:(E)DX, DS:(E)SI or
    // ES:(E)DI would address (a directory text, a real-mode call structure) travels here.
    void* buffer = nullptr;
};

// INT n with the register block; results come back in the same block.
void Int386(uint8_t vector, Regs& regs);

// The DPMI real-mode call structure of function 0300h (50 bytes, laid out as the DPMI host reads
// it). SS:SP left 0 lets the host supply the real-mode stack.
#pragma pack(push, 1)
struct RealModeCall {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
#pragma pack(pop)
static_assert(sizeof(RealModeCall) == 50);

inline constexpr uint8_t DOS_INTERRUPT = 0x21;
inline constexpr uint8_t BIOS_VIDEO_INTERRUPT = 0x10;
inline constexpr uint8_t DPMI_INTERRUPT = 0x31;

inline uint16_t Low16(uint32_t r) {
    return static_cast<uint16_t>(r & 0xFFFF);
}
inline uint8_t Low8(uint32_t r) {
    return static_cast<uint8_t>(r & 0xFF);
}
inline uint8_t High8(uint32_t r) {
    return static_cast<uint8_t>((r >> 8) & 0xFF);
}

// A protected-mode handler as DPMI 0204h/0205h name it: a code selector and a 32-bit offset. On
// this platform the offset is a handle that names a function of the program.
using InterruptHandler = void (*)();
struct FarHandler {
    uint16_t selector = 0;
    uint32_t offset = 0;
};
FarHandler HandlerAddress(InterruptHandler handler);

}  // namespace platform
