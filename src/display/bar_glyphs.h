// The five character glyphs the level bars are drawn with (codes D0h..D4h), once for the 8x16 font
// of the 25-row screen and once for the 8x8 font of the 50-row screen. One byte per pixel row, top
// row first, bit 7 the leftmost pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zirk {

inline constexpr uint8_t GLYPH_FULL = 0xD0;
inline constexpr uint8_t GLYPH_EMPTY = 0xD1;  // D2h..D4h follow: a quarter, a half, three quarters
inline constexpr int BAR_GLYPH_COUNT = 5;

// The lit pixel columns of D0h..D4h: all eight, none, two, four, six.
inline constexpr std::array<uint8_t, BAR_GLYPH_COUNT> barGlyphColumns = {0xFF, 0x00, 0xC0, 0xF0,
                                                                         0xFC};

// A glyph set of `Height` rows per character whose rows firstLit..lastLit carry the bar pattern.
template <size_t Height>
constexpr std::array<uint8_t, BAR_GLYPH_COUNT * Height> BarGlyphSet(size_t firstLit,
                                                                    size_t lastLit) {
    std::array<uint8_t, BAR_GLYPH_COUNT * Height> set{};
    for (size_t glyph = 0; glyph < BAR_GLYPH_COUNT; ++glyph) {
        for (size_t row = firstLit; row <= lastLit; ++row) {
            set[glyph * Height + row] = barGlyphColumns[glyph];
        }
    }
    return set;
}

// The bar stands in the middle of the cell with a gap above and below, so that the bars of
// neighbouring channel rows stay apart.
inline constexpr auto barGlyphs8x16 = BarGlyphSet<16>(2, 13);
inline constexpr auto barGlyphs8x8 = BarGlyphSet<8>(1, 6);

static_assert(barGlyphs8x16.size() == 80 && barGlyphs8x8.size() == 40);
static_assert(barGlyphs8x16[0] == 0 && barGlyphs8x16[2] == 0xFF && barGlyphs8x16[14] == 0);
static_assert(barGlyphs8x8[8 * 3 + 1] == 0xF0 && barGlyphs8x8[8 * 3 + 7] == 0);

}  // namespace zirk
