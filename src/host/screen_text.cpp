// Text cells as Unicode and the text screen as UTF-8 lines.
#include "host/screen_text.h"

#include <bit>

#include "host/cp437.h"
#include "hw/vga.h"
#include "machine/machine.h"
#include "platform/memory.h"

namespace host {

namespace {

constexpr char32_t FULL_BLOCK = U'\u2588';
constexpr char32_t RIGHT_HALF_BLOCK = U'\u2590';
constexpr char32_t RIGHT_EIGHTH_BLOCK = U'\u2595';
constexpr char32_t LIGHT_SHADE = U'\u2591';
constexpr char32_t MEDIUM_SHADE = U'\u2592';
constexpr char32_t DARK_SHADE = U'\u2593';

// U+2588 full block, then U+2589..U+258F: seven eighths down to one eighth, from the left.
constexpr char32_t LeftBlock(int eighths) {
    // Takes 1 to 8: 8 gives U+2588 and 1 gives U+258F. With 0 it would run on to U+2590, the right
    // half block, so the caller handles an empty glyph first.
    return FULL_BLOCK + static_cast<char32_t>(8 - eighths);
}

}  // namespace

char32_t BlockForColumns(uint8_t columns) {
    const int lit = std::popcount(columns);
    if (lit == 0) return U' ';
    // With lit at least 1 the shift stays within 0..7, and the cast drops the bits above the byte:
    // 3 lit columns give 0xE0 here and 0x07 below.
    const auto leftRun = static_cast<uint8_t>(0xFF << (8 - lit));
    const auto rightRun = static_cast<uint8_t>(0xFF >> (8 - lit));
    if (columns == leftRun) return LeftBlock(lit);
    // Eight lit columns have already matched the left run. Right-hand runs have only two partial
    // blocks, so 0x0F gives the half and 0x03 the eighth.
    if (columns == rightRun)
        return lit >= 6 ? FULL_BLOCK : lit >= 3 ? RIGHT_HALF_BLOCK : RIGHT_EIGHTH_BLOCK;
    // Scattered columns: a shade as dense as the glyph.
    return lit <= 3 ? LIGHT_SHADE : lit <= 5 ? MEDIUM_SHADE : DARK_SHADE;
}

char32_t CellCodePoint(const machine::Vga& vga, uint8_t code) {
    if (!vga.userGlyph[code]) return cp437ToUnicode[code];
    const uint8_t* bitmap = &vga.fontRam[size_t{code} * hw::vga::FONT_BYTES_PER_CHARACTER];
    uint8_t columns = 0;
    for (int row = 0; row < vga.charHeight && row < hw::vga::FONT_BYTES_PER_CHARACTER; ++row) {
        // A column counts as lit if any row lights it, so height is lost: rows 0x81 and 0x18 give
        // 0x99, four scattered columns and a medium shade.
        columns |= bitmap[row];
    }
    return BlockForColumns(columns);
}

std::string ScreenText(const machine::Machine& machine) {
    const uint8_t* text = machine.memory.data() + platform::TEXT_MEMORY_ADDRESS;
    std::string out;
    for (int row = 0; row < machine.vga.rows; ++row) {
        std::string line;
        size_t kept = 0;  // length of the line up to its last non-blank cell
        for (int column = 0; column < hw::vga::COLUMNS; ++column) {
            // A cell is two bytes, character then attribute; colours don't affect the text.
            const uint8_t code = text[row * hw::vga::BYTES_PER_ROW + column * 2];
            const char32_t shown = CellCodePoint(machine.vga, code);
            AppendUtf8(line, shown);
            // Measured in bytes after the append, so the cut never splits a UTF-8 sequence.
            if (shown != U' ') kept = line.size();
        }
        line.resize(kept);
        out += line;
        out += '\n';
    }
    return out;
}

bool TextMemoryBlank(const machine::Machine& machine) {
    constexpr uint8_t BLANK_CHARACTER = 0x20;
    constexpr uint8_t BLANK_ATTRIBUTE = 0x07;
    const uint8_t* text = machine.memory.data() + platform::TEXT_MEMORY_ADDRESS;
    const int bytes = machine.vga.rows * hw::vga::BYTES_PER_ROW;
    for (int i = 0; i < bytes; i += 2) {
        // A space in any other colour counts as drawn.
        if (text[i] != BLANK_CHARACTER || text[i + 1] != BLANK_ATTRIBUTE) return false;
    }
    return true;
}

}  // namespace host
