// The BIOS video services the program calls: mode 03h, the 8x8 ROM font (50 rows) and user glyphs.
#include "platform/bios_video.h"

#include "hw/vga.h"
#include "machine/machine.h"
#include "platform/binding.h"
#include "platform/memory.h"

namespace platform::detail {

namespace {

constexpr uint16_t BLANK_CELL = 0x0720;  // a space, light grey on black
constexpr uint8_t FONT_BLOCK_0 = 0;

void SetMode3(machine::Machine& pc, bool clear) {
    pc.vga.SetMode3();
    if (!clear) return;
    uint8_t* text = pc.memory.data() + TEXT_MEMORY_ADDRESS;
    for (uint32_t cell = 0; cell < uint32_t{hw::vga::TEXT_WINDOW_BYTES}; cell += 2) {
        text[cell] = BLANK_CELL & 0xFF;
        text[cell + 1] = BLANK_CELL >> 8;
    }
}

// AX=1100h: CX glyphs from code DX, BH bytes each, read from ES:BP.
void LoadUserFont(machine::Machine& pc, const BiosVideoRegs& regs) {
    const int count = regs.ecx & 0xFFFF;
    const int firstCode = regs.edx & 0xFFFF;
    const int height = (regs.ebx >> 8) & 0xFF;
    const uint32_t address = uint32_t{regs.es} * 16 + (regs.ebp & 0xFFFF);
    const size_t bytes = static_cast<size_t>(count) * height;
    if ((regs.ebx & 0xFF) != FONT_BLOCK_0) return;
    if (address >= pc.memory.size() || bytes > pc.memory.size() - address) return;
    pc.vga.LoadGlyphs(pc.memory.data() + address, count, firstCode, height);
}

}  // namespace

void BiosVideo(BiosVideoRegs& regs) {
    machine::Machine& pc = CurrentMachine();
    const uint16_t ax = regs.eax & 0xFFFF;
    const uint8_t ah = ax >> 8;
    const uint8_t al = ax & 0xFF;
    if (ah == 0x00) {
        // Only mode 03h exists on this adapter; bit 7 of AL keeps text memory as it is.
        if ((al & 0x7F) == (hw::vga::SET_MODE_03 & 0xFF)) SetMode3(pc, (al & 0x80) == 0);
        return;
    }
    switch (ax) {
        case hw::vga::LOAD_ROM_8X8:
            if ((regs.ebx & 0xFF) == FONT_BLOCK_0) pc.vga.LoadRomFont8x8();
            return;
        case hw::vga::LOAD_USER_FONT: LoadUserFont(pc, regs); return;
        default: return;
    }
}

}  // namespace platform::detail
