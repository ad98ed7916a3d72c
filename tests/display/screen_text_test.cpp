// The text screen as UTF-8 lines, and the block element chosen for a glyph.
#include "host/screen_text.h"

#include <gtest/gtest.h>

#include "display/bar_glyphs.h"
#include "machine/machine.h"
#include "platform/memory.h"

namespace host {
namespace {

// Characters sit at even offsets and attributes at the odd ones after them, so this leaves the
// colour alone. Row 1, column 79 is offset 160 + 158 = 318.
void Put(machine::Machine& pc, int row, int column, uint8_t character) {
    pc.memory[platform::TEXT_MEMORY_ADDRESS + row * 160 + column * 2] = character;
}

TEST(ScreenText, OneLinePerRowWithTrailingBlanksTrimmed) {
    machine::Machine pc;
    pc.vga.SetMode3();
    // Fifty rows are filled although mode 3 shows 25, because the 8x8 font later brings the lower
    // rows into view.
    for (int i = 0; i < 80 * 50; ++i) Put(pc, i / 80, i % 80, ' ');
    Put(pc, 0, 2, 'A');
    Put(pc, 0, 3, 0xE1);
    Put(pc, 1, 79, 0xC4);
    Put(pc, 2, 0, 0x00);  // a blank on the VGA
    Put(pc, 2, 1, 'x');
    std::string expected = "  Aß\n" + std::string(79, ' ') + "─\n" + " x\n";
    for (int row = 3; row < 25; ++row) expected += "\n";
    EXPECT_EQ(ScreenText(pc), expected);

    pc.vga.LoadRomFont8x8();
    const std::string tall = ScreenText(pc);
    EXPECT_EQ(std::count(tall.begin(), tall.end(), '\n'), 50);
}

TEST(ScreenText, LoadedGlyphsShowAsBlocks) {
    machine::Machine pc;
    pc.vga.SetMode3();
    pc.vga.LoadRomFont8x8();
    pc.vga.LoadGlyphs(zirk::barGlyphs8x8.data(), 5, 0xD0, 8);
    // The codes run downwards from D4h in column 0 to D0h in column 4. D1h is the empty glyph, and
    // its blank survives because a full block follows it.
    for (int i = 0; i < 5; ++i) Put(pc, 0, i, static_cast<uint8_t>(0xD4 - i));
    Put(pc, 0, 5, 'z');
    EXPECT_EQ(ScreenText(pc).substr(0, std::string("▊▌▎ █z\n").size()), "▊▌▎ █z\n");
    // A mode set brings the ROM font back: D0h is a code page 437 character again.
    pc.vga.SetMode3();
    EXPECT_EQ(CellCodePoint(pc.vga, 0xD0), U'\u2568');
}

// Bit 7 is the left column. A run from either edge maps to a block on that side, but 7Fh, seven
// columns from the right, rounds up to the full block. Split patterns become shades by lit count:
// four in AAh give the medium shade, two in 81h the light one.
TEST(ScreenText, NearestBlockForLitColumns) {
    struct Case {
        uint8_t columns;
        char32_t block;
    };
    const Case cases[] = {
        {0x00, U' '},      {0xFF, U'\u2588'}, {0x80, U'\u258F'}, {0xC0, U'\u258E'},
        {0xE0, U'\u258D'}, {0xF0, U'\u258C'}, {0xF8, U'\u258B'}, {0xFC, U'\u258A'},
        {0xFE, U'\u2589'}, {0x0F, U'\u2590'}, {0x01, U'\u2595'}, {0x7F, U'\u2588'},
        {0xAA, U'\u2592'}, {0x81, U'\u2591'},
    };
    for (const Case& c : cases) EXPECT_EQ(BlockForColumns(c.columns), c.block) << int{c.columns};
}

}  // namespace
}  // namespace host
