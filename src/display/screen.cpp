// Text mode, bar glyphs and template of the status screen, and the one text-writing primitive.
#include "display/screen.h"

#include <cstring>
#include <span>

#include "display/bar_glyphs.h"
#include "display/font_buffer.h"
#include "display/screen_template.h"
#include "display/version.h"
#include "hw/vga.h"
#include "platform/dpmi_numbers.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/text_format.h"

namespace zirk {

volatile uint8_t screenActive = 0;

namespace {

int channelRowsShown = 0;

// The colour text window B8000h..BFFFFh.
uint8_t* TextMemory() {
    return platform::Linear(platform::TEXT_MEMORY_ADDRESS);
}

void BiosVideo(uint32_t ax, uint32_t bx = 0) {
    platform::Regs regs;
    regs.eax = ax;
    regs.ebx = bx;
    platform::Int386(platform::BIOS_VIDEO_INTERRUPT, regs);
}

// BIOS 1100h through DPMI 0300h: the BIOS reads the glyphs from a real-mode address.
void LoadBarGlyphs(std::span<const uint8_t> glyphs, uint8_t bytesPerCharacter) {
    // Without its conventional-memory block the glyph load is skipped rather than written through
    // a null pointer; the bars then show in the ROM font.
    if (fontBuffer == nullptr) return;
    std::memcpy(fontBuffer, glyphs.data(), glyphs.size());
    const auto linear = static_cast<uint32_t>(fontBuffer - platform::Linear(0));

    realModeCall.eax = hw::vga::LOAD_USER_FONT;
    realModeCall.ebx = uint32_t{bytesPerCharacter} << 8;  // BL = 0: font block 0
    realModeCall.ecx = BAR_GLYPH_COUNT;
    realModeCall.edx = GLYPH_FULL;
    realModeCall.es = static_cast<uint16_t>(linear >> 4);
    realModeCall.ebp = linear & 0x0F;

    platform::Regs regs;
    regs.eax = platform::dpmi::SIMULATE_REAL_MODE_INTERRUPT;
    regs.ebx = platform::BIOS_VIDEO_INTERRUPT;  // BH = 0: no flags
    regs.ecx = 0;                               // no stack words copied
    regs.buffer = &realModeCall;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
}

void GreyChannelNumbers(int firstAbsent, int slots) {
    uint8_t* text = TextMemory();
    for (int k = firstAbsent; k < slots; ++k) {
        const int cell = (FIRST_CHANNEL_ROW + k) * SCREEN_ROW_BYTES + CHANNEL_NUMBER_COLUMN * 2;
        text[cell + 1] = ATTR_ABSENT_CHANNEL;
        text[cell + 3] = ATTR_ABSENT_CHANNEL;
    }
}

}  // namespace

void SetupScreen(uint16_t channelCount) {
    BiosVideo(hw::vga::SET_MODE_03);
    const bool tall = channelCount > SHORT_SCREEN_CHANNEL_SLOTS;
    if (tall) {
        BiosVideo(hw::vga::LOAD_ROM_8X8, 0x00);
        LoadBarGlyphs(barGlyphs8x8, 8);
    } else {
        LoadBarGlyphs(barGlyphs8x16, 16);
    }

    uint8_t* text = TextMemory();
    if (tall) {
        std::memcpy(text, screenTemplate.data(), TEMPLATE_BYTES);
        GreyChannelNumbers(channelCount, TEMPLATE_CHANNEL_SLOTS);
    } else {
        std::memcpy(text, screenTemplate.data(), SHORT_SCREEN_TOP_ROWS * SCREEN_ROW_BYTES);
        std::memcpy(text + SHORT_SCREEN_TOP_ROWS * SCREEN_ROW_BYTES, screenFooter.data(),
                    FOOTER_BYTES);
        GreyChannelNumbers(channelCount, SHORT_SCREEN_CHANNEL_SLOTS);
    }

    PutText(0, TITLE_VERSION_COLUMN, versionString);
    channelRowsShown = tall ? TEMPLATE_CHANNEL_SLOTS : SHORT_SCREEN_CHANNEL_SLOTS;
    screenActive = 1;
}

int ChannelRowsShown() {
    return channelRowsShown;
}

void RestoreScreen() {
    BiosVideo(hw::vga::SET_MODE_03);
}

void PutText(int row, int column, const char* text) {
    PutChars(row, column, text);
}

void PutChars(int row, int column, std::string_view text) {
    // Consecutive cells, no clipping at the row's end: a long text runs on into the next row.
    // Only the colour text window itself is ever written: what falls outside it is dropped.
    int64_t offset = int64_t{row} * SCREEN_ROW_BYTES + int64_t{column} * 2;  // always even
    if (offset < 0) {
        const auto before = static_cast<uint64_t>(-offset) / 2;
        if (before >= text.size()) return;
        text.remove_prefix(before);
        offset = 0;
    }
    if (offset >= hw::vga::TEXT_WINDOW_BYTES) return;
    const auto fits = static_cast<size_t>((hw::vga::TEXT_WINDOW_BYTES - offset) / 2);
    if (text.size() > fits) text = text.substr(0, fits);

    platform::WriteCells(TextMemory() + offset, text);
}

uint8_t* TextCells() {
    return TextMemory();
}

}  // namespace zirk
