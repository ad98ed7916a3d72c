/*
 * Decides whether the page shows the console or the text screen, and packs text memory into one
 * number per cell. The decision comes from comparing the VGA mode-set counter with the count last
 * acted on, and from whether text memory is blank.
 */
#include "web/page_screen.h"

#include "host/screen_text.h"
#include "machine/machine.h"
#include "platform/memory.h"

namespace web {

bool PageScreen::ShowingTextScreen() {
    const machine::Vga& vga = machine_.vga;
    if (vga.modeSets != modeSets_) {
        modeSets_ = vga.modeSets;
        if (textScreen_ && host::TextMemoryBlank(machine_)) textScreen_ = false;
    }
    // Tested after the block above, so a mode set and the drawing that followed it are both caught
    // in one call.
    if (!textScreen_ && vga.modeSets > 0 && !host::TextMemoryBlank(machine_)) textScreen_ = true;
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
            // The attribute sits above the 21 bits a Unicode code point needs: code point 0x41
            // with attribute 7 gives 0xE00041.
            cells_[static_cast<size_t>(row) * hw::vga::COLUMNS + column] =
                static_cast<uint32_t>(host::CellCodePoint(vga, cell[0])) |
                (uint32_t{cell[1]} << CELL_ATTRIBUTE_SHIFT);
        }
    }
    return cells_;
}

}  // namespace web
