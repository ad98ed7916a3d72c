// The two conventional-memory blocks that live for the whole run: the transfer buffer for the bar
// glyphs and the IRET byte the break guard points at.
#pragma once

#include <cstdint>

namespace zirk {

inline constexpr uint8_t IRET_INSTRUCTION = 0xCF;

extern uint8_t* iretBlock;

// Allocates `fontBuffer` and `iretBlock` and registers ReleaseDosBlocks as an exit handler. When
// DOS cannot give both, the run ends with status 255 and a report.
void AllocateDosBlocks();
// Exit handler: takes the break guard down, then frees both blocks.
void ReleaseDosBlocks();

// A DOS memory block of `bytes` bytes; the block's selector sits in the 4 bytes before the
// pointer. Null when DPMI refuses or the request exceeds FFFFh paragraphs.
uint8_t* AllocateDosMemory(uint32_t bytes);
// Frees a block from AllocateDosMemory; null is ignored.
void FreeDosMemory(uint8_t* block);

// Paragraphs DPMI is asked for: the 4-byte selector header plus the data, rounded up.
constexpr uint32_t DosParagraphs(uint32_t bytes) {
    return static_cast<uint32_t>((uint64_t{bytes} + 19) / 16);
}

// The linear address of a pointer into conventional memory, and its real-mode segment:offset
// (segment in the high half).
uint32_t LinearAddressOf(const uint8_t* pointer);
uint32_t RealModeAddressOf(const uint8_t* pointer);

}  // namespace zirk
