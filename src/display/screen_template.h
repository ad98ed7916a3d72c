// The status screen as it stands before any live field is written: 50 rows of 80 cells (character,
// attribute) with the frame, the labels and the channel numbers, and the 3-row footer that closes
// the 25-row screen. Built at compile time from the paint list below.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zirk {

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int TEMPLATE_ROWS = 50;
inline constexpr int SCREEN_ROW_BYTES = SCREEN_COLUMNS * 2;
inline constexpr int TEMPLATE_BYTES = TEMPLATE_ROWS * SCREEN_ROW_BYTES;
// The 25-row screen: template rows 0..21, then the footer (template rows 46..48).
inline constexpr int SHORT_SCREEN_TOP_ROWS = 22;
inline constexpr int FOOTER_FIRST_TEMPLATE_ROW = 46;
inline constexpr int FOOTER_ROWS = 3;
inline constexpr int FOOTER_BYTES = FOOTER_ROWS * SCREEN_ROW_BYTES;

inline constexpr int FIRST_CHANNEL_ROW = 14;
inline constexpr int TEMPLATE_CHANNEL_SLOTS = 32;
inline constexpr int SHORT_SCREEN_CHANNEL_SLOTS = 8;
inline constexpr int CHANNEL_NUMBER_COLUMN = 2;  // two columns, right-aligned
inline constexpr int TITLE_VERSION_COLUMN = 16;  // directly after the "v" of the title

// Background in the high nibble, foreground in the low one.
inline constexpr uint8_t ATTR_VALUE = 0x1F;           // bright white on blue
inline constexpr uint8_t ATTR_LABEL = 0x1E;           // yellow on blue
inline constexpr uint8_t ATTR_FRAME = 0x08;           // dark grey on black
inline constexpr uint8_t ATTR_TOP_LINE = 0x78;        // dark grey on light grey
inline constexpr uint8_t ATTR_ABSENT_CHANNEL = 0x18;  // dark grey on blue

// Code page 437 line and block characters.
inline constexpr uint8_t CP_FULL_BLOCK = 0xDB;
inline constexpr uint8_t CP_UPPER_HALF = 0xDF;
inline constexpr uint8_t CP_LOWER_HALF = 0xDC;
inline constexpr uint8_t CP_VERTICAL_LINE = 0xB3;
inline constexpr uint8_t CP_HORIZONTAL_LINE = 0xC4;
inline constexpr uint8_t CP_LINE_UP_JOIN = 0xC1;

inline constexpr std::string_view titleText = "  - Zirkophone v";
inline constexpr std::string_view creditsText = "(c) the ZIRK developers -";
inline constexpr int CREDITS_LAST_COLUMN = 77;

namespace layout {

enum class PaintKind { FILL, TEXT };

// FILL sets every cell of the rectangle; TEXT writes `text` from firstColumn on.
struct Paint {
    PaintKind kind;
    int firstRow, lastRow, firstColumn, lastColumn;
    uint8_t character;
    uint8_t attribute;
    std::string_view text;
};

constexpr Paint Fill(int firstRow, int lastRow, int firstColumn, int lastColumn, uint8_t character,
                     uint8_t attribute) {
    return {PaintKind::FILL, firstRow, lastRow, firstColumn, lastColumn, character, attribute, {}};
}
constexpr Paint Text(int row, int column, std::string_view text, uint8_t attribute) {
    return {PaintKind::TEXT, row, row, column, column, ' ', attribute, text};
}

// Later entries paint over earlier ones.
inline constexpr Paint paints[] = {
    // Frame and shadow everywhere; the panel is painted over it.
    Fill(0, 49, 0, 79, CP_FULL_BLOCK, ATTR_FRAME),
    // Title row.
    Fill(0, 0, 0, 79, ' ', ATTR_VALUE),
    Text(0, 0, titleText, ATTR_VALUE),
    Text(0, CREDITS_LAST_COLUMN + 1 - int(creditsText.size()), creditsText, ATTR_VALUE),
    Fill(1, 1, 0, 79, CP_FULL_BLOCK, ATTR_TOP_LINE),
    // The shadow: one column to the right of the panel and half a row below it.
    Fill(2, 2, 78, 78, CP_UPPER_HALF, ATTR_FRAME),
    Fill(3, 46, 78, 78, ' ', ATTR_FRAME),
    Fill(47, 47, 2, 78, CP_LOWER_HALF, ATTR_FRAME),
    // The panel: channel rows white on blue, the upper part yellow on blue.
    Fill(2, 46, 1, 77, ' ', ATTR_VALUE),
    Fill(2, 13, 1, 77, ' ', ATTR_LABEL),
    // Module panel.
    Fill(2, 10, 14, 57, ' ', ATTR_VALUE),
    Fill(2, 10, 58, 58, CP_VERTICAL_LINE, ATTR_LABEL),
    Text(3, 2, "Name.......:", ATTR_LABEL),
    Text(4, 2, "Title......:", ATTR_LABEL),
    Text(5, 2, "Instruments:", ATTR_LABEL),
    Text(6, 2, "Tempo......:", ATTR_LABEL),
    Text(7, 2, "BPM........:", ATTR_LABEL),
    Text(8, 2, "Row........:", ATTR_LABEL),
    Text(9, 2, "Sequence...:", ATTR_LABEL),
    Text(10, 2, "Pattern....:", ATTR_LABEL),
    Text(8, 19, "/", ATTR_LABEL),
    Text(9, 19, "/", ATTR_LABEL),
    Text(10, 19, "/", ATTR_LABEL),
    // Card panel.
    Text(3, 66, "GUS", ATTR_LABEL),
    Text(4, 60, "Base port:", ATTR_LABEL),
    Text(5, 60, "GF1 irq..:", ATTR_LABEL),
    Text(6, 60, "RAM size.:", ATTR_LABEL),
    Text(7, 60, "RAM free.:", ATTR_LABEL),
    Text(8, 60, "Frequency:", ATTR_LABEL),
    Text(9, 60, "Volume...:", ATTR_LABEL),
    Fill(4, 9, 70, 74, ' ', ATTR_VALUE),
    Fill(4, 4, 70, 70, ' ', ATTR_LABEL),
    Fill(6, 6, 70, 70, ' ', ATTR_LABEL),
    Text(4, 75, "h", ATTR_VALUE),
    Text(6, 75, "K", ATTR_VALUE),
    Text(7, 75, "K", ATTR_VALUE),
    Text(8, 75, "Hz", ATTR_VALUE),
    Text(9, 75, "%", ATTR_VALUE),
    // Column headings between two lines.
    Fill(11, 11, 1, 77, CP_HORIZONTAL_LINE, ATTR_LABEL),
    Fill(11, 11, 58, 58, CP_LINE_UP_JOIN, ATTR_LABEL),
    Text(12, 2, "CH", ATTR_LABEL),
    Text(12, 6, "NOT", ATTR_LABEL),
    Text(12, 11, "INS", ATTR_LABEL),
    Text(12, 17, "FREQ", ATTR_LABEL),
    Text(12, 24, "VOL", ATTR_LABEL),
    Text(12, 29, "PAN", ATTR_LABEL),
    Text(12, 34, "EFFECT", ATTR_LABEL),
    Fill(13, 13, 1, 77, CP_HORIZONTAL_LINE, ATTR_LABEL),
};

constexpr void PutCell(std::array<uint8_t, TEMPLATE_BYTES>& screen, int row, int column,
                       uint8_t character, uint8_t attribute) {
    const int offset = row * SCREEN_ROW_BYTES + column * 2;
    screen[offset] = character;
    screen[offset + 1] = attribute;
}

constexpr std::array<uint8_t, TEMPLATE_BYTES> BuildTemplate() {
    std::array<uint8_t, TEMPLATE_BYTES> screen{};
    for (const Paint& paint : paints) {
        for (int row = paint.firstRow; row <= paint.lastRow; ++row) {
            if (paint.kind == PaintKind::FILL) {
                for (int column = paint.firstColumn; column <= paint.lastColumn; ++column) {
                    PutCell(screen, row, column, paint.character, paint.attribute);
                }
            } else {
                for (size_t i = 0; i < paint.text.size(); ++i) {
                    PutCell(screen, row, paint.firstColumn + int(i),
                            static_cast<uint8_t>(paint.text[i]), paint.attribute);
                }
            }
        }
    }
    // Channel numbers 1..32, right-aligned in two columns.
    for (int k = 0; k < TEMPLATE_CHANNEL_SLOTS; ++k) {
        const int number = k + 1;
        const int row = FIRST_CHANNEL_ROW + k;
        PutCell(screen, row, CHANNEL_NUMBER_COLUMN,
                number >= 10 ? static_cast<uint8_t>('0' + number / 10) : ' ', ATTR_VALUE);
        PutCell(screen, row, CHANNEL_NUMBER_COLUMN + 1, static_cast<uint8_t>('0' + number % 10),
                ATTR_VALUE);
    }
    return screen;
}

constexpr std::array<uint8_t, FOOTER_BYTES> BuildFooter(
    const std::array<uint8_t, TEMPLATE_BYTES>& screen) {
    std::array<uint8_t, FOOTER_BYTES> footer{};
    for (int i = 0; i < FOOTER_BYTES; ++i) {
        footer[i] = screen[FOOTER_FIRST_TEMPLATE_ROW * SCREEN_ROW_BYTES + i];
    }
    return footer;
}

}  // namespace layout

inline constexpr std::array<uint8_t, TEMPLATE_BYTES> screenTemplate = layout::BuildTemplate();
inline constexpr std::array<uint8_t, FOOTER_BYTES> screenFooter =
    layout::BuildFooter(screenTemplate);

constexpr uint8_t TemplateCharacter(int row, int column) {
    return screenTemplate[row * SCREEN_ROW_BYTES + column * 2];
}

static_assert(TemplateCharacter(0, 15) == 'v' && TemplateCharacter(0, TITLE_VERSION_COLUMN) == ' ');
static_assert(TemplateCharacter(0, CREDITS_LAST_COLUMN) == '-' &&
              TemplateCharacter(0, CREDITS_LAST_COLUMN - 1) == ' ' &&
              TemplateCharacter(0, 78) == ' ' && TemplateCharacter(0, 79) == ' ');
static_assert(TITLE_VERSION_COLUMN + 5 < CREDITS_LAST_COLUMN + 1 - int(creditsText.size()),
              "the version and the credits do not meet");
static_assert(TemplateCharacter(14, 2) == ' ' && TemplateCharacter(14, 3) == '1' &&
              TemplateCharacter(45, 2) == '3' && TemplateCharacter(45, 3) == '2');
static_assert(TemplateCharacter(46, 2) == ' ' && TemplateCharacter(2, 58) == CP_VERTICAL_LINE);

}  // namespace zirk
