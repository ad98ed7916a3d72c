/*
 * Gets conventional memory through DPMI and keeps each block's selector just ahead of the pointer
 * handed out, so freeing needs nothing but that pointer. Startup takes both blocks or ends the
 * run, and registers the exit handler only once both are held. The release takes the guard down
 * first, because the interrupt vectors point into one of the blocks.
 */
#include "driver/dos_memory.h"

#include "display/font_buffer.h"
#include "driver/break_guard.h"
#include "driver/errors.h"
#include "platform/dos.h"
#include "platform/dpmi_numbers.h"
#include "platform/interrupts.h"
#include "platform/memory.h"

namespace zirk {

uint8_t* iretBlock = nullptr;

namespace {

constexpr uint32_t MAX_PARAGRAPHS = 0xFFFF;
constexpr uint32_t SELECTOR_HEADER_SIZE = 4;

}  // namespace

uint32_t LinearAddressOf(const uint8_t* pointer) {
    return static_cast<uint32_t>(pointer - platform::Linear(0));
}

uint32_t RealModeAddressOf(const uint8_t* pointer) {
    uint32_t linear = LinearAddressOf(pointer);
    // Linear 12345h becomes 12340005h: segment 1234h, offset 5. The segment fits its 16 bits only
    // below 1 MB.
    return ((linear / 16) << 16) | (linear % 16);
}

uint8_t* AllocateDosMemory(uint32_t bytes) {
    // The header counts too: 12 bytes need one paragraph, 13 need two.
    uint32_t paragraphs = DosParagraphs(bytes);
    if (paragraphs > MAX_PARAGRAPHS) return nullptr;
    platform::Regs regs;
    regs.eax = platform::dpmi::ALLOCATE_DOS_MEMORY;
    regs.ebx = paragraphs;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
    if (regs.carry) return nullptr;
    // AX returns the real-mode segment, and 16 times that is the linear address.
    uint8_t* block = platform::Linear(uint32_t{platform::Low16(regs.eax)} * 16);
    uint32_t selector = platform::Low16(regs.edx);
    for (uint32_t i = 0; i < SELECTOR_HEADER_SIZE; ++i) {
        block[i] = static_cast<uint8_t>(selector >> (8 * i));
    }
    return block + SELECTOR_HEADER_SIZE;
}

void FreeDosMemory(uint8_t* block) {
    if (block == nullptr) return;
    const uint8_t* header = block - SELECTOR_HEADER_SIZE;
    uint32_t selector = 0;
    for (uint32_t i = 0; i < SELECTOR_HEADER_SIZE; ++i) selector |= uint32_t{header[i]} << (8 * i);
    platform::Regs regs;
    regs.eax = platform::dpmi::FREE_DOS_MEMORY;
    // DPMI frees by selector, not by address.
    regs.edx = selector;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
}

void AllocateDosBlocks() {
    fontBuffer = AllocateDosMemory(FONT_BUFFER_SIZE);
    iretBlock = AllocateDosMemory(1);
    if (fontBuffer == nullptr || iretBlock == nullptr) {
        // Without the IRET byte there is no break guard and without the buffer no bar glyphs:
        // give back what was granted and stop before anything else is touched.
        FreeDosMemory(fontBuffer);
        // Either pointer may be null here, which the free routine ignores.
        FreeDosMemory(iretBlock);
        fontBuffer = nullptr;
        iretBlock = nullptr;
        platform::Print("\n\nERROR allocating conventional memory (not enough DOS memory).\n\n\a");
        platform::Exit(EXIT_STATUS_ERROR);
    }
    *iretBlock = IRET_INSTRUCTION;
    platform::AtExit(ReleaseDosBlocks);
}

void ReleaseDosBlocks() {
    RemoveBreakGuard();
    FreeDosMemory(fontBuffer);
    FreeDosMemory(iretBlock);
    // With both pointers null, a second call frees nothing.
    fontBuffer = nullptr;
    iretBlock = nullptr;
}

}  // namespace zirk
