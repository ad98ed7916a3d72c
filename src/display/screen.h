// The status screen's text mode, template and bar glyphs, and the one text-writing primitive.
#pragma once

#include <cstdint>
#include <string_view>

namespace zirk {

extern volatile uint8_t screenActive;

void SetupScreen(uint16_t channelCount);
// The channel rows of the screen SetupScreen built last: 8 on the 25-row screen, 32 on the 50-row
// one (0 before the first).
int ChannelRowsShown();
void RestoreScreen();
// Writes the characters of `text` into consecutive cells from (row, column); attributes stay.
void PutText(int row, int column, const char* text);
// The same for a text of known length (it may hold NULs, which are written like any character).
void PutChars(int row, int column, std::string_view text);

// For writers of many fields at once, without PutChars' clipping: the colour text window's
// hw::vga::TEXT_WINDOW_BYTES from the first cell of row 0. The caller keeps inside the window.
uint8_t* TextCells();

}  // namespace zirk
