// The VGA text adapter's state changes: mode set, the 8x8 ROM font, user glyphs into font RAM.
#include "machine/vga.h"

#include <algorithm>
#include <cstring>

namespace machine {

void Vga::SetMode3() {
    rows = hw::vga::ROWS_8X16;
    charHeight = 16;
    ++modeSets;
    // The ROM font is back: no code shows a loaded glyph any more.
    fontRam.fill(0);
    userGlyph.fill(false);
}

void Vga::LoadRomFont8x8() {
    rows = hw::vga::ROWS_8X8;
    charHeight = 8;
    fontRam.fill(0);
    userGlyph.fill(false);
}

void Vga::LoadGlyphs(const uint8_t* bitmaps, int count, int firstCode, int height) {
    height = std::clamp(height, 0, hw::vga::FONT_BYTES_PER_CHARACTER);
    for (int i = 0; i < count; ++i) {
        const int code = firstCode + i;
        if (code < 0 || code >= hw::vga::FONT_CHARACTERS) break;
        uint8_t* slot = &fontRam[static_cast<size_t>(code) * hw::vga::FONT_BYTES_PER_CHARACTER];
        std::memset(slot, 0, hw::vga::FONT_BYTES_PER_CHARACTER);
        std::memcpy(slot, bitmaps + static_cast<size_t>(i) * height, static_cast<size_t>(height));
        userGlyph[static_cast<size_t>(code)] = true;
    }
}

}  // namespace machine
