#include "web/page_screen.h"

#include "host/screen_text.h"
#include "machine/machine.h"
#include "platform/memory.h"

namespace web {

namespace {

constexpr uint8_t BLANK_CHARACTER = 0x20;
constexpr uint8_t BLANK_ATTRIBUTE = 0x07;

}  // namespace

bool PageScreen::ShowingTextScreen() {
    const machine::Vga& vga = machine_.vga;
    if (vga.modeSets != modeSets_) {
        modeSets_ = vga.modeSets;
        if (textScreen_ && TextMemoryBlank()) textScreen_ = false;
    }
    if (!textScreen_ && vga.modeSets > 0 && !TextMemoryBlank()) textScreen_ = true;
    return textScreen_;
}

void PageScreen::BeforeConsoleOutput() {
    if (!textScreen_ || machine_.vga.modeSets == modeSets_) return;
    modeSets_ = machine_.vga.modeSets;
    textScreen_ = false;
}

int PageScreen::Rows() const {
    return machine_.vga.rows;
}

const std::vector<uint32_t>& PageScreen::Cells() {
    const machine::Vga& vga = machine_.vga;
    const uint8_t* text = machine_.memory.data() + platform::TEXT_MEMORY_ADDRESS;
    cells_.resize(static_cast<size_t>(vga.rows) * hw::vga::COLUMNS);
    for (int row = 0; row < vga.rows; ++row) {
        for (int column = 0; column < hw::vga::COLUMNS; ++column) {
            const uint8_t* cell = text + row * hw::vga::BYTES_PER_ROW + column * 2;
            cells_[static_cast<size_t>(row) * hw::vga::COLUMNS + column] =
                static_cast<uint32_t>(host::CellCodePoint(vga, cell[0])) |
                (uint32_t{cell[1]} << CELL_ATTRIBUTE_SHIFT);
        }
    }
    return cells_;
}

// The screen as mode 03h leaves it: blanks, light grey on black.
bool PageScreen::TextMemoryBlank() const {
    const uint8_t* text = machine_.memory.data() + platform::TEXT_MEMORY_ADDRESS;
    const int bytes = machine_.vga.rows * hw::vga::BYTES_PER_ROW;
    for (int i = 0; i < bytes; i += 2) {
        if (text[i] != BLANK_CHARACTER || text[i + 1] != BLANK_ATTRIBUTE) return false;
    }
    return true;
}

}  // namespace web
