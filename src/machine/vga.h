// The VGA colour text adapter: mode, row count and font RAM. Text memory itself lives in
// conventional memory at B8000h.
#pragma once

#include <array>
#include <cstdint>

#include "hw/vga.h"

namespace machine {

class Vga {
  public:
    // Mode 03h: 80x25, the 8x16 ROM font, text memory cleared (the caller clears it).
    void SetMode3();
    // The 8x8 ROM font: 50 rows.
    void LoadRomFont8x8();
    // User glyphs into font RAM, `height` bytes per character.
    void LoadGlyphs(const uint8_t* bitmaps, int count, int firstCode, int height);

    int rows = hw::vga::ROWS_8X16;
    int charHeight = 16;
    // Counts mode sets, so that a renderer knows the console has been given back.
    uint32_t modeSets = 0;
    std::array<uint8_t, hw::vga::FONT_CHARACTERS * hw::vga::FONT_BYTES_PER_CHARACTER> fontRam{};
    // Which codes hold glyphs the program loaded (the renderer draws those from their bitmaps).
    std::array<bool, hw::vga::FONT_CHARACTERS> userGlyph{};
};

}  // namespace machine
