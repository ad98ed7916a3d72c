// Conventional-memory blocks from DPMI: the selector header, the paragraph count, the start-up
// blocks and their release at exit.
#include <gtest/gtest.h>

#include "display/font_buffer.h"
#include "driver/dos_memory.h"
#include "driver/driver_fixture.h"
#include "platform/memory.h"

namespace zirk::testkit {
namespace {

using DosMemoryTest = DriverTest;

// Puts the header together with the lowest address as the least significant byte. The top byte is
// widened to uint32_t before its shift, since as a promoted int a value of 80h or more would reach
// the sign bit.
uint32_t SelectorBefore(const uint8_t* block) {
    return block[-4] | block[-3] << 8 | block[-2] << 16 | uint32_t{block[-1]} << 24;
}

TEST_F(DosMemoryTest, TheSelectorSitsInTheFourBytesBeforeThePointer) {
    uint8_t* first = AllocateDosMemory(80);
    uint8_t* second = AllocateDosMemory(80);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(LinearAddressOf(first) % 16, 4u) << "the block starts on a paragraph";
    EXPECT_LT(LinearAddressOf(first), platform::CONVENTIONAL_MEMORY_SIZE);
    EXPECT_NE(SelectorBefore(first), 0u);
    EXPECT_NE(SelectorBefore(first), SelectorBefore(second));

    // Freeing goes by that selector: the same block comes back for the next request.
    FreeDosMemory(first);
    EXPECT_EQ(AllocateDosMemory(80), first);
    FreeDosMemory(second);
    FreeDosMemory(first);
    FreeDosMemory(nullptr);
}

TEST_F(DosMemoryTest, RequestsTakeTheHeaderAndRoundUpToParagraphs) {
    struct Case {
        uint32_t bytes;
        uint32_t paragraphs;
    };
    // The count is (bytes + 4 + 15) / 16: 12 bytes and the header fill 16 exactly, 13 make 17 and
    // take a second paragraph.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{12, 1}, Case{13, 2}, Case{28, 2}, Case{29, 3},
                   Case{80, 6}, Case{1000, 63}}) {
        uint8_t* block = AllocateDosMemory(c.bytes);
        uint8_t* next = AllocateDosMemory(1);
        ASSERT_NE(block, nullptr);
        ASSERT_NE(next, nullptr);
        // Both pointers lie 4 bytes into their blocks, so the header cancels out and the distance
        // is the size of the first block.
        EXPECT_EQ(LinearAddressOf(next) - LinearAddressOf(block), c.paragraphs * 16) << c.bytes;
        FreeDosMemory(next);
        FreeDosMemory(block);
    }
}

TEST_F(DosMemoryTest, RequestsBeyondWhatDosCanGiveAreNull) {
    // 1048560 bytes and the header need 10000h paragraphs, one more than 16 bits hold.
    EXPECT_EQ(AllocateDosMemory(0xFFFF * 16), nullptr) << "more than FFFFh paragraphs";
    // Added in 32 bits, FFFFFFFFh + 4 + 15 would wrap to 18 and pass for a single paragraph.
    EXPECT_EQ(AllocateDosMemory(0xFFFFFFFF), nullptr) << "no wrap-around in the count";
    // This one comes to 65534 paragraphs, which 16 bits can hold, so the refusal has to come from
    // the allocation itself.
    EXPECT_EQ(AllocateDosMemory(0xFFFF * 16 - 20), nullptr) << "more than conventional memory";
}

// Copies taken while the program runs, because the globals are null again once Run returns.
uint8_t* fontBufferSeen = nullptr;
uint8_t* iretBlockSeen = nullptr;

int AllocateAndLook(int, char**) {
    AllocateDosBlocks();
    fontBufferSeen = fontBuffer;
    iretBlockSeen = iretBlock;
    EXPECT_EQ(*iretBlock, IRET_INSTRUCTION);
    return 0;
}

TEST_F(DosMemoryTest, TheStartUpBlocksLiveUntilTheProgramExits) {
    EXPECT_EQ(Run(AllocateAndLook, {}), 0);
    ASSERT_NE(fontBufferSeen, nullptr);
    ASSERT_NE(iretBlockSeen, nullptr);
    EXPECT_EQ(fontBuffer, nullptr);
    EXPECT_EQ(iretBlock, nullptr);
    // Both were given back: the same places are handed out again.
    EXPECT_EQ(AllocateDosMemory(FONT_BUFFER_SIZE), fontBufferSeen);
    EXPECT_EQ(AllocateDosMemory(1), iretBlockSeen);
}

// Large requests run until one fails, then empty ones, a paragraph each, use up the rest. Without
// the second loop a remainder below 16 KB could still hold the start-up blocks.
int ExhaustThenAllocate(int, char**) {
    while (AllocateDosMemory(16 * 1024) != nullptr) {
    }
    while (AllocateDosMemory(0) != nullptr) {
    }
    AllocateDosBlocks();
    return 0;
}

TEST_F(DosMemoryTest, NoConventionalMemoryAtStartIsAReportNotACrash) {
    // AllocateAndLook's kind of plain return would give 0, so 255 shows that AllocateDosBlocks
    // ended the program itself.
    EXPECT_EQ(Run(ExhaustThenAllocate, {}), 255);
    EXPECT_EQ(pc->host.console,
              ErrorReport(" allocating conventional memory (not enough DOS memory)"));
    EXPECT_EQ(fontBuffer, nullptr);
    EXPECT_EQ(iretBlock, nullptr);
}

}  // namespace
}  // namespace zirk::testkit
