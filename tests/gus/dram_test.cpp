// Sound-memory access and the heap kept in it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gus/card_setup.h"
#include "gus/dram.h"
#include "gus_fixture.h"

namespace zirk::gustest {
namespace {

using Block = std::pair<uint32_t, uint32_t>;  // address, size

// The free list as the card holds it, walked forward, with the back links checked on the way.
std::vector<Block> FreeList() {
    std::vector<Block> blocks;
    uint32_t prev = 0;
    for (uint32_t b = gusCard.freeListHead; b != 0 && blocks.size() < 64; b = DramPeek32(b)) {
        EXPECT_EQ(DramPeek32(b + 4), prev) << "back link of " << std::hex << b;
        blocks.push_back({b, DramPeek32(b + 8)});
        prev = b;
    }
    return blocks;
}

class DramTest : public testing::Test {
  protected:
    void Card(uint32_t kilobytes) {
        pc.reset();  // one bound PC at a time
        pc = std::make_unique<TracedPc>(CardOf(kilobytes));
        ASSERT_TRUE(GusProbe(BASE, 11));
        DramHeapInit();
    }
    std::unique_ptr<TracedPc> pc;
};

TEST_F(DramTest, PokeAndPeekUseTwentyBitAddresses) {
    Card(1024);
    DramPoke32(0x12344, 0xA1B2C3D4);
    EXPECT_EQ(DramPeek(0x12344), 0xD4);
    EXPECT_EQ(DramPeek(0x12347), 0xA1);
    EXPECT_EQ(DramPeek32(0x12344), 0xA1B2C3D4u);
    DramPoke(0xFFFFF, 0x5A);
    EXPECT_EQ(DramPeek(0x1FFFFF), 0x5A);
    DramPoke(0x100010, 0x33);
    EXPECT_EQ(DramPeek(0x10), 0x33);
}

struct LayoutCase {
    uint32_t kilobytes;
    std::vector<Block> blocks;
    uint32_t freeBytes;
    uint32_t shownKilobytes;
};

TEST_F(DramTest, OneBlockPerBank) {
    const LayoutCase cases[] = {
        {256, {{0x20, 0x3FFC0}}, 262080, 255},
        {512, {{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}}, 524212, 511},
        {768, {{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}, {0x80020, 0x3FFE0}}, 786324, 767},
        {1024,
         {{0x20, 0x3FFE0}, {0x40020, 0x3FFE0}, {0x80020, 0x3FFE0}, {0xC0020, 0x3FFE0}},
         1048436,
         1023},
    };
    for (const LayoutCase& c : cases) {
        Card(c.kilobytes);
        EXPECT_EQ(gusCard.heapStart, 32u);
        EXPECT_EQ(FreeList(), c.blocks) << c.kilobytes;
        EXPECT_EQ(gusCard.dramFreeBytes, c.freeBytes) << c.kilobytes;
        EXPECT_EQ(gusCard.dramFreeBytes >> 10, c.shownKilobytes) << c.kilobytes;
    }
}

struct AllocCase {
    uint32_t kilobytes;
    uint32_t size;
    uint32_t address;
    uint32_t freeDrop;
};

TEST_F(DramTest, AllocationsComeFromTheTopOfTheFirstBlock) {
    const AllocCase cases[] = {
        {1024, 20, 0x3FFE0, 44},  // rounded to 32, plus a header's worth
        {1024, 32, 0x3FFE0, 44},
        {1024, 1016, 0x3FC00, 1036},  // a 1000-byte sample with its 16 spare bytes
        {256, 20, 0x3FFC0, 44},
        {256, 1, 0x3FFC0, 44},
    };
    for (const AllocCase& c : cases) {
        Card(c.kilobytes);
        const uint32_t before = gusCard.dramFreeBytes;
        EXPECT_EQ(DramAlloc(c.size), c.address) << c.size;
        EXPECT_EQ(before - gusCard.dramFreeBytes, c.freeDrop) << c.size;
    }
}

TEST_F(DramTest, SuccessiveAllocationsMoveDown) {
    Card(512);
    EXPECT_EQ(DramAlloc(32), 0x3FFE0u);
    EXPECT_EQ(DramAlloc(64), 0x3FFA0u);
    EXPECT_EQ(DramAlloc(1), 0x3FF80u);
    EXPECT_EQ(FreeList()[0], Block(0x20, 0x3FFE0 - 128));
}

TEST_F(DramTest, ABlockTooSmallToKeepAHeaderIsHandedOutWhole) {
    Card(1024);
    // The whole first block: it leaves the list and the head moves on.
    EXPECT_EQ(DramAlloc(0x3FFE0), 0x20u);
    EXPECT_EQ(gusCard.freeListHead, 0x40020u);
    EXPECT_EQ(FreeList().size(), 3u);
    // A whole block from the middle of the list is unlinked on both sides.
    EXPECT_EQ(DramAlloc(0x3FFE0 - 31), 0x40020u);
    EXPECT_EQ(FreeList(), (std::vector<Block>{{0x80020, 0x3FFE0}, {0xC0020, 0x3FFE0}}));
}

TEST_F(DramTest, FirstFitByAddressAcrossBanks) {
    Card(1024);
    // Bank 0 holds at most 0x3FFE0 bytes: a larger request goes to no bank at all, one that does
    // not fit bank 0's rest goes to the lowest bank that has room, and a small one still lands in
    // bank 0.
    EXPECT_EQ(DramAlloc(0x30000), 0x10000u);
    EXPECT_EQ(DramAlloc(0x20000), 0x60000u);
    EXPECT_EQ(DramAlloc(0x100), 0xFF00u);
    EXPECT_EQ(DramAlloc(0x3FFE0 + 1), 0u);
}

TEST_F(DramTest, AFailedAllocationLeavesTheFreeFigure) {
    Card(256);
    const uint32_t before = gusCard.dramFreeBytes;
    const std::vector<Block> list = FreeList();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(DramAlloc(0x40000), 0u);
    EXPECT_EQ(gusCard.dramFreeBytes, before);
    EXPECT_EQ(FreeList(), list);
}

TEST_F(DramTest, FreeMergesWithBothNeighbours) {
    Card(256);
    const uint32_t a = DramAlloc(64);
    const uint32_t b = DramAlloc(64);
    const uint32_t c = DramAlloc(64);
    const uint32_t d = DramAlloc(64);  // keeps c apart from the big block
    ASSERT_EQ(a, 0x3FFA0u);
    ASSERT_EQ(b, 0x3FF60u);
    ASSERT_EQ(c, 0x3FF20u);
    ASSERT_EQ(d, 0x3FEE0u);
    const uint32_t afterAlloc = gusCard.dramFreeBytes;

    DramFree(64, a);  // above the big block, not touching it
    EXPECT_EQ(FreeList(), (std::vector<Block>{{0x20, 0x3FEC0}, {a, 64}}));
    DramFree(64, c);  // between the two, touching neither
    EXPECT_EQ(FreeList(), (std::vector<Block>{{0x20, 0x3FEC0}, {c, 64}, {a, 64}}));
    DramFree(64, b);  // touches c below and a above: one block
    EXPECT_EQ(FreeList(), (std::vector<Block>{{0x20, 0x3FEC0}, {c, 192}}));
    DramFree(64, d);  // and now everything is one block again
    EXPECT_EQ(FreeList(), (std::vector<Block>{{0x20, 0x3FFC0}}));
    EXPECT_EQ(gusCard.dramFreeBytes, afterAlloc + 4 * 64);
}

TEST_F(DramTest, FreeInsertsBeforeTheHeadAndIntoAnEmptyList) {
    Card(256);
    ASSERT_EQ(DramAlloc(0x3FFC0), 0x20u);
    EXPECT_EQ(gusCard.freeListHead, 0u);
    DramFree(100, 0x1000);  // rounded to 128
    EXPECT_EQ(FreeList(), (std::vector<Block>{{0x1000, 128}}));
    DramFree(32, 0x800);
    EXPECT_EQ(FreeList(), (std::vector<Block>{{0x800, 32}, {0x1000, 128}}));
    EXPECT_EQ(gusCard.freeListHead, 0x800u);
    DramFree(0x800 - 0x20, 0x20);  // touches 0x800, which does not touch 0x1000
    EXPECT_EQ(FreeList(), (std::vector<Block>{{0x20, 0x800}, {0x1000, 128}}));
}

}  // namespace
}  // namespace zirk::gustest
