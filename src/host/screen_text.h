// The emulated text screen as Unicode: what one cell shows, and the whole screen as UTF-8 text
// (the --screen-dump output and the tests' view of the screen).
#pragma once

#include <cstdint>
#include <string>

namespace machine {
class Machine;
class Vga;
}  // namespace machine

namespace host {

// The code point a cell with character `code` shows: a glyph the program loaded into font RAM as
// the block element nearest its bitmap, any other code from code page 437.
char32_t CellCodePoint(const machine::Vga& vga, uint8_t code);

// The block element nearest a glyph whose lit pixel columns are `columns` (bit 7 leftmost).
char32_t BlockForColumns(uint8_t columns);

// The rows of the current text mode as UTF-8, one line per row ending in "\n", trailing blanks
// trimmed.
std::string ScreenText(const machine::Machine& machine);

// Whether the text memory of the current mode is as mode 03h leaves it: blanks, light grey on
// black (the program has not drawn its screen yet).
bool TextMemoryBlank(const machine::Machine& machine);

}  // namespace host
