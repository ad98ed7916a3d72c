// Sound memory: byte access through the GF1's DRAM address registers, and a first-fit heap whose
// free list lives in sound memory itself.
#pragma once

#include <cstdint>

namespace zirk {

inline constexpr uint32_t DRAM_ADDRESS_MASK = 0xFFFFF;  // 20-bit byte addresses
// The first bytes of every 256 KB bank stay out of the heap, so no block spans two banks.
inline constexpr uint32_t HEAP_START = 32;
inline constexpr uint32_t DRAM_BLOCK_ALIGN = 32;

// A free block's header, three little-endian words at the block's start.
inline constexpr uint32_t FREE_NEXT = 0;
inline constexpr uint32_t FREE_PREV = 4;
inline constexpr uint32_t FREE_SIZE = 8;
inline constexpr uint32_t FREE_HEADER_BYTES = 12;

constexpr uint32_t RoundToBlock(uint32_t size) {
    return (size + DRAM_BLOCK_ALIGN - 1) & ~(DRAM_BLOCK_ALIGN - 1);
}

void DramPoke(uint32_t address, uint8_t value);
uint8_t DramPeek(uint32_t address);
void DramPoke32(uint32_t address, uint32_t value);
uint32_t DramPeek32(uint32_t address);

// One free block per 256 KB bank of the memory the probe found.
void DramHeapInit();
// The address of a block of at least `size` bytes, or 0 when no free block holds it.
uint32_t DramAlloc(uint32_t size);
void DramFree(uint32_t size, uint32_t address);
// Merges free blocks that touch.
void DramCoalesce();

}  // namespace zirk
