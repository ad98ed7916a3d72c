// The BIOS video services on the emulated VGA, reached by int 10h and through DPMI 0300h.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/interrupts.h"
#include "platform/memory.h"
#include "support/test_pc.h"

namespace zirk::testkit {
namespace {

// The static helpers reach the emulated machine through the platform layer, not through `pc`,
// which gtest builds anew with the fixture for each test.
class BiosVideoTest : public ::testing::Test {
  protected:
    static void Int10(uint32_t ax, uint32_t bx = 0) {
        platform::Regs regs;
        regs.eax = ax;
        regs.ebx = bx;
        platform::Int386(0x10, regs);
    }
    static uint8_t* Text() { return platform::Linear(platform::TEXT_MEMORY_ADDRESS); }

    TestPc pc;
};

TEST_F(BiosVideoTest, ModeThreeClearsTheWholeTextWindow) {
    // Neither blank nor attribute value, so an uncleared byte shows. The 25 visible rows take only
    // 25 * 160 = 4000 bytes; the check covers all 0x8000.
    std::memset(Text(), 0x41, 0x8000);
    const uint32_t before = pc.machine.vga.modeSets;
    Int10(0x0003);
    EXPECT_EQ(pc.machine.vga.modeSets, before + 1);
    EXPECT_EQ(pc.machine.vga.rows, 25);
    EXPECT_EQ(pc.machine.vga.charHeight, 16);
    for (uint32_t i = 0; i < 0x8000; i += 2) {
        ASSERT_EQ(Text()[i], 0x20) << i;
        ASSERT_EQ(Text()[i + 1], 0x07) << i;
    }
    // Bit 7 of AL keeps text memory.
    Text()[0] = 'K';
    Int10(0x0083);
    EXPECT_EQ(Text()[0], 'K');
    EXPECT_EQ(pc.machine.vga.modeSets, before + 2);
}

TEST_F(BiosVideoTest, RomFont8x8GivesFiftyRowsUntilTheNextModeSet) {
    Int10(0x0003);
    // 25 rows of 16 lines make 400 lines, which hold 50 rows of 8-line glyphs.
    Int10(0x1112, 0x00);
    EXPECT_EQ(pc.machine.vga.rows, 50);
    EXPECT_EQ(pc.machine.vga.charHeight, 8);
    Int10(0x0003);
    EXPECT_EQ(pc.machine.vga.rows, 25);
}

TEST_F(BiosVideoTest, UserGlyphsThroughTheRealModeCall) {
    constexpr uint32_t buffer = 0x9F004;  // not paragraph-aligned: offset 4
    const uint8_t glyphs[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}};
    std::memcpy(platform::Linear(buffer), glyphs, sizeof glyphs);
    Int10(0x0003);
    Int10(0x1112, 0x00);

    platform::RealModeCall call{};
    // Unlike 1112h above, 1100h loads glyphs without recomputing the rows, so the 50 rows must
    // survive it.
    call.eax = 0x1100;
    // BH is the bytes per glyph, CX the number of glyphs and DX the first character code, so 41h
    // and 42h are replaced.
    call.ebx = 8 << 8;
    call.ecx = 2;
    call.edx = 0x41;
    // Segment 9F00h and offset 4 give 9F00h * 16 + 4 = 9F004h again.
    call.es = buffer >> 4;
    call.ebp = buffer & 0x0F;
    platform::Regs regs;
    regs.eax = 0x0300;
    // BL names the real-mode interrupt to call; its registers come from `call`, not from `regs`.
    regs.ebx = 0x10;
    regs.buffer = &call;
    platform::Int386(0x31, regs);

    const machine::Vga& vga = pc.machine.vga;
    EXPECT_EQ(vga.rows, 50) << "the height stays";
    // The neighbours 40h and 43h show that exactly two characters were marked.
    EXPECT_FALSE(vga.userGlyph[0x40]);
    EXPECT_TRUE(vga.userGlyph[0x41]);
    EXPECT_TRUE(vga.userGlyph[0x42]);
    EXPECT_FALSE(vga.userGlyph[0x43]);
    // Each character has a 32-byte slot in font memory whatever its height, so an 8-byte glyph
    // fills only the start of its slot.
    EXPECT_EQ(std::memcmp(&vga.fontRam[0x41 * 32], glyphs[0], 8), 0);
    EXPECT_EQ(std::memcmp(&vga.fontRam[0x42 * 32], glyphs[1], 8), 0);
    EXPECT_EQ(vga.fontRam[0x42 * 32 + 8], 0);

    // A mode set brings the ROM font back.
    Int10(0x0003);
    EXPECT_FALSE(vga.userGlyph[0x41]);
}

TEST_F(BiosVideoTest, GlyphsFromBeyondConventionalMemoryAreIgnored) {
    platform::Regs regs;
    regs.eax = 0x1100;
    regs.ebx = 16 << 8;
    // Four glyphs of 16 bytes are 64 bytes: from FFFF8h they run to 100038h, and already the first
    // crosses 1 MiB.
    regs.ecx = 4;
    regs.edx = 0xD0;
    regs.es = 0xFFFF;
    regs.ebp = 0x0008;  // FFFF:0008 lies above 1 MiB
    platform::Int386(0x10, regs);
    EXPECT_FALSE(pc.machine.vga.userGlyph[0xD0]);
}

}  // namespace
}  // namespace zirk::testkit
