// The VGA colour text adapter as the BIOS leaves it in mode 03h.
#pragma once

#include <cstdint>

namespace hw::vga {

inline constexpr int COLUMNS = 80;
inline constexpr int ROWS_8X16 = 25;
inline constexpr int ROWS_8X8 = 50;
inline constexpr int BYTES_PER_ROW = COLUMNS * 2;
// The colour text window at B8000h: 32 KB, the screen's cells from its first byte.
inline constexpr int TEXT_WINDOW_BYTES = 0x8000;
inline constexpr int FONT_CHARACTERS = 256;
inline constexpr int FONT_BYTES_PER_CHARACTER = 32;  // font RAM slot; 16 or 8 rows are used

// BIOS video (int 10h) functions.
inline constexpr uint16_t SET_MODE_03 = 0x0003;
inline constexpr uint16_t LOAD_USER_FONT = 0x1100;
inline constexpr uint16_t LOAD_ROM_8X8 = 0x1112;

}  // namespace hw::vga
