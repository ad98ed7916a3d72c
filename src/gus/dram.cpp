#include "gus/dram.h"

#include "gus/card.h"
#include "gus/registers.h"

namespace zirk {

namespace gf1 = hw::gf1;

namespace {

void SetDramAddress(uint32_t address) {
    address &= DRAM_ADDRESS_MASK;
    Gf1Write16(gf1::REG_DRAM_ADDRESS_LOW, static_cast<uint16_t>(address & 0xFFFF));
    Gf1Write8(gf1::REG_DRAM_ADDRESS_HIGH, static_cast<uint8_t>(address >> 16));
}

uint32_t Next(uint32_t block) {
    return DramPeek32(block + FREE_NEXT);
}
uint32_t Prev(uint32_t block) {
    return DramPeek32(block + FREE_PREV);
}
uint32_t Size(uint32_t block) {
    return DramPeek32(block + FREE_SIZE);
}

void WriteHeader(uint32_t block, uint32_t next, uint32_t prev, uint32_t size) {
    DramPoke32(block + FREE_NEXT, next);
    DramPoke32(block + FREE_PREV, prev);
    DramPoke32(block + FREE_SIZE, size);
}

void Unlink(uint32_t block) {
    const uint32_t next = Next(block);
    const uint32_t prev = Prev(block);
    if (next != 0) DramPoke32(next + FREE_PREV, prev);
    if (prev != 0) {
        DramPoke32(prev + FREE_NEXT, next);
    } else {
        gusCard.freeListHead = next;
    }
}

}  // namespace

void DramPoke(uint32_t address, uint8_t value) {
    SetDramAddress(address);
    platform::Outp(gusCard.dramDataPort, value);
}

uint8_t DramPeek(uint32_t address) {
    SetDramAddress(address);
    return platform::Inp(gusCard.dramDataPort);
}

void DramPoke32(uint32_t address, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        DramPoke(address + i, static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t DramPeek32(uint32_t address) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(DramPeek(address + i)) << (8 * i);
    }
    return value;
}

void DramHeapInit() {
    gusCard.heapStart = HEAP_START;
    const uint32_t size = gusCard.dramKilobytes * 1024 - 32 - gusCard.heapStart;
    gusCard.freeListHead = gusCard.heapStart;
    WriteHeader(gusCard.heapStart, 0, 0, size);
    gusCard.dramFreeBytes = size;
    if (size <= gf1::DRAM_BANK_BYTES) return;

    // Take the whole memory and hand it back bank by bank, each bank's first 32 bytes kept out.
    // The free figure passes below zero on the way and comes back: unsigned arithmetic.
    static_cast<void>(DramAlloc(size));
    const uint32_t bankBlock = gf1::DRAM_BANK_BYTES - HEAP_START;
    if (size > 3 * gf1::DRAM_BANK_BYTES) DramFree(bankBlock, 3 * gf1::DRAM_BANK_BYTES + HEAP_START);
    if (size > 2 * gf1::DRAM_BANK_BYTES) DramFree(bankBlock, 2 * gf1::DRAM_BANK_BYTES + HEAP_START);
    DramFree(bankBlock, gf1::DRAM_BANK_BYTES + HEAP_START);
    DramFree(gf1::DRAM_BANK_BYTES - gusCard.heapStart, gusCard.heapStart);
}

uint32_t DramAlloc(uint32_t size) {
    if (size > gf1::DRAM_MAX_BYTES) return 0;
    const uint32_t need = RoundToBlock(size);
    for (uint32_t block = gusCard.freeListHead; block != 0; block = Next(block)) {
        const uint32_t blockSize = Size(block);
        if (blockSize < need) continue;
        // The free figure counts a header's worth per allocation. A search that finds nothing
        // leaves it alone: nothing was taken, and repeated misses must not run it below zero.
        gusCard.dramFreeBytes -= need + FREE_HEADER_BYTES;
        if (blockSize - need >= FREE_HEADER_BYTES) {
            // Cut from the block's top: its header stays where it is.
            DramPoke32(block + FREE_SIZE, blockSize - need);
            return block + (blockSize - need);
        }
        // Too little would be left for a header: the spare bytes go with the block.
        Unlink(block);
        return block;
    }
    return 0;
}

void DramFree(uint32_t size, uint32_t address) {
    const uint32_t need = RoundToBlock(size);
    gusCard.dramFreeBytes += need;
    if (gusCard.freeListHead == 0) {
        gusCard.freeListHead = address;
        WriteHeader(address, 0, 0, need);
    } else {
        for (uint32_t block = gusCard.freeListHead;;) {
            const uint32_t next = Next(block);
            if (address < block) {
                const uint32_t prev = Prev(block);
                WriteHeader(address, block, prev, need);
                if (prev == 0) {
                    gusCard.freeListHead = address;
                } else {
                    DramPoke32(prev + FREE_NEXT, address);
                }
                DramPoke32(block + FREE_PREV, address);
                break;
            }
            if (next == 0) {
                DramPoke32(block + FREE_NEXT, address);
                WriteHeader(address, 0, block, need);
                break;
            }
            block = next;
        }
    }
    DramCoalesce();
}

void DramCoalesce() {
    uint32_t block = gusCard.freeListHead;
    while (block != 0) {
        const uint32_t size = Size(block);
        const uint32_t next = Next(block);
        if (next == 0 || block + size != next) {
            block = next;
            continue;
        }
        const uint32_t afterNext = Next(next);
        DramPoke32(block + FREE_SIZE, size + Size(next));
        DramPoke32(block + FREE_NEXT, afterNext);
        if (afterNext == 0) break;
        DramPoke32(afterNext + FREE_PREV, block);
        // The grown block may now touch the one after: test it again.
    }
}

}  // namespace zirk
