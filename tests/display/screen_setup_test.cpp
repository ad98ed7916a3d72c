// The status screen after SetupScreen: text mode, glyphs, template, greyed channel numbers,
// footer, title and version; and PutText.
#include <gtest/gtest.h>

#include <cstring>

#include "display/bar_glyphs.h"
#include "display/screen.h"
#include "display/screen_template.h"
#include "display/version.h"
#include "display_fixture.h"
#include "host/screen_text.h"

namespace zirk::testkit {
namespace {

using ScreenSetupTest = DisplayTest;

// Up to 8 channels give the 25-row screen with 8 slots, and 9 or more the 50-row screen with 32.
// The cases 8 and 9 sit on either side of that switch, while 4 leaves slots unused on the short
// screen and 32 fills the tall one.
struct ChannelCountCase {
    uint16_t channels;
    int rows;         // of the text mode
    int slots;        // channel rows the screen has
    // Equal to the channel count, because indexes start at 0: a 4-channel module greys index 4,
    // shown as number 5. When it equals the slot count, as with 8 and 32, no number is greyed.
    int firstGreyed;  // first channel index shown in dark grey
};

class ScreenSetupByChannels : public DisplayTest,
                              public ::testing::WithParamInterface<ChannelCountCase> {};

TEST_P(ScreenSetupByChannels, ModeRowsAndChannelNumbers) {
    const ChannelCountCase c = GetParam();
    SetupScreen(c.channels);

    EXPECT_EQ(pc.machine.vga.rows, c.rows);
    // Both modes cover the same 400 scan lines: 50 rows of 8 or 25 rows of 16.
    EXPECT_EQ(pc.machine.vga.charHeight, c.rows == 50 ? 8 : 16);
    for (int k = 0; k < c.slots; ++k) {
        // Channel rows start at screen row 14, so 8 slots end at row 21 and 32 slots at row 45.
        const int row = 14 + k;
        // Numbers are right-aligned in columns 2 and 3, so index 8 is expected as " 9" and index 9
        // as "10".
        const std::string number = (k + 1 < 10 ? " " : "") + std::to_string(k + 1);
        EXPECT_EQ(Text(row, 2, 2), number) << "row " << row;
        // The high digit of the attribute is the blue background, and the low digit is the text
        // colour: Fh is white and 8h dark grey. With 4 channels, k = 3 still expects 1Fh and k = 4
        // expects 18h.
        const uint8_t expected = k < c.firstGreyed ? 0x1F : 0x18;
        EXPECT_EQ(Attr(row, 2), expected) << "channel " << k + 1;
        EXPECT_EQ(Attr(row, 3), expected) << "channel " << k + 1;
        // Only the number is greyed; the rest of the row stays white on blue.
        EXPECT_EQ(Attr(row, 4), 0x1F);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ScreenSetupByChannels,
                         ::testing::Values(ChannelCountCase{4, 25, 8, 4},
                                           ChannelCountCase{8, 25, 8, 8},
                                           ChannelCountCase{9, 50, 32, 9},
                                           ChannelCountCase{32, 50, 32, 32}));

TEST_F(ScreenSetupTest, ShortScreenEndsWithTheFooter) {
    SetupScreen(4);
    // Row 22: the blank panel row with frame and shadow.
    EXPECT_EQ(Char(22, 0), 0xDB);
    EXPECT_EQ(Attr(22, 0), 0x08);
    for (int column = 1; column <= 77; ++column) {
        EXPECT_EQ(Char(22, column), ' ');
        EXPECT_EQ(Attr(22, column), 0x1F);
    }
    // A space shows nothing but its background, so attribute 08h leaves this cell black: it is the
    // shadow to the right of the panel, before the frame block in column 79.
    EXPECT_EQ(Char(22, 78), ' ');
    EXPECT_EQ(Attr(22, 78), 0x08);
    EXPECT_EQ(Char(22, 79), 0xDB);
    // Row 23: the shadow half a row below the panel.
    EXPECT_EQ(Char(23, 1), 0xDB);
    for (int column = 2; column <= 78; ++column) EXPECT_EQ(Char(23, column), 0xDC);
    EXPECT_EQ(Char(23, 79), 0xDB);
    // Row 24: dark grey blocks.
    for (int column = 0; column < 80; ++column) {
        EXPECT_EQ(Char(24, column), 0xDB);
        EXPECT_EQ(Attr(24, column), 0x08);
    }
    // Above the footer, rows 1..17 are the template's (rows 18..21 hold greyed numbers).
    EXPECT_EQ(std::memcmp(Cell(1, 0), screenTemplate.data() + 160, 17 * 160), 0);
}

TEST_F(ScreenSetupTest, TallScreenIsTheWholeTemplateWithTheVersion) {
    SetupScreen(32);
    // A row is 80 cells of two bytes, so the offset of 160 skips the title row and 49 * 160 bytes
    // cover rows 1 to 49. The comparison includes attributes and can hold only because 32 channels
    // leave no number greyed; a smaller module would differ from the template in columns 2 and 3.
    EXPECT_EQ(std::memcmp(Cell(1, 0), screenTemplate.data() + 160, 49 * 160), 0);
    EXPECT_EQ(Text(46, 0, 4), std::string("\xDB   "));
    for (int column = 2; column <= 78; ++column) EXPECT_EQ(Char(47, column), 0xDC);
    for (int column = 0; column < 80; ++column) EXPECT_EQ(Char(49, column), 0xDB);
}

TEST_F(ScreenSetupTest, TitleRowShowsTheVersionAfterTheV) {
    SetupScreen(4);
    // The fixed part is 16 characters long and fills columns 0 to 15. The version therefore has to
    // be exactly five characters, columns 16 to 20, for the 21 cells to match; a longer or shorter
    // one fails here.
    EXPECT_EQ(Text(0, 0, 21), std::string("  - Zirkophone v") + versionString);
    // The version's last character is code page 437's sharp s, which ends in column 20.
    EXPECT_EQ(Char(0, 20), 0xE1);
    EXPECT_EQ(Text(0, 76, 4), " -  ");
    for (int column = 0; column < 80; ++column) EXPECT_EQ(Attr(0, column), 0x1F) << column;
    for (int column = 0; column < 80; ++column) {
        EXPECT_EQ(Char(1, column), 0xDB);
        EXPECT_EQ(Attr(1, column), 0x78);
    }
}

TEST_F(ScreenSetupTest, LabelsAndValueAreasHaveTheirColours) {
    SetupScreen(4);
    struct Label {
        int row, column;
        const char* text;
    };
    const Label labels[] = {
        {3, 2, "Name.......:"}, {10, 2, "Pattern....:"}, {3, 66, "GUS"},
        {4, 60, "Base port:"},  {9, 60, "Volume...:"},   {12, 2, "CH"},
        {12, 6, "NOT"},         {12, 34, "EFFECT"},      {8, 19, "/"},
    };
    for (const Label& label : labels) {
        const int length = static_cast<int>(std::strlen(label.text));
        EXPECT_EQ(Text(label.row, label.column, length), label.text);
        for (int i = 0; i < length; ++i) EXPECT_EQ(Attr(label.row, label.column + i), 0x1E);
    }
    // The 12-character labels fill columns 2 to 13, so column 14 is the first cell after them and
    // column 57 the last before the divider in column 58.
    EXPECT_EQ(Attr(3, 14), 0x1F);  // module value area
    EXPECT_EQ(Attr(3, 57), 0x1F);
    EXPECT_EQ(Attr(5, 70), 0x1F);  // card value area ...
    EXPECT_EQ(Attr(4, 70), 0x1E);  // ... except column 70 of rows 4 and 6
    EXPECT_EQ(Attr(6, 70), 0x1E);
    EXPECT_EQ(Text(8, 75, 2), "Hz");
    EXPECT_EQ(Attr(8, 75), 0x1F);
    for (int row = 2; row <= 10; ++row) EXPECT_EQ(Char(row, 58), 0xB3) << row;
    // The divider ends in a tee on the row 11 line. The line in row 13 passes below it and has a
    // plain horizontal stroke in the same column.
    EXPECT_EQ(Char(11, 58), 0xC1);
    EXPECT_EQ(Char(11, 57), 0xC4);
    EXPECT_EQ(Char(13, 58), 0xC4);
}

TEST_F(ScreenSetupTest, BarGlyphsAreLoadedInTheFontOfTheCurrentHeight) {
    const machine::Vga& vga = pc.machine.vga;
    const auto glyphRow = [&](int code, int row) {
        return vga.fontRam[static_cast<size_t>(code) * 32 + row];
    };
    SetupScreen(4);
    for (int code = 0xD0; code <= 0xD4; ++code) EXPECT_TRUE(vga.userGlyph[code]) << code;
    // The codes next to the range must keep their ROM shapes, which catches a wrong first code or
    // glyph count.
    EXPECT_FALSE(vga.userGlyph[0xCF]);
    EXPECT_FALSE(vga.userGlyph[0xD5]);
    EXPECT_EQ(glyphRow(0xD0, 1), 0x00);
    EXPECT_EQ(glyphRow(0xD0, 2), 0xFF);
    EXPECT_EQ(glyphRow(0xD0, 13), 0xFF);
    EXPECT_EQ(glyphRow(0xD0, 14), 0x00);
    // Bit 7 is the leftmost pixel, so C0h lights two of the eight columns and FCh six: a quarter
    // and three quarters of a cell.
    EXPECT_EQ(glyphRow(0xD2, 7), 0xC0);
    EXPECT_EQ(glyphRow(0xD4, 7), 0xFC);

    SetupScreen(9);
    EXPECT_EQ(vga.charHeight, 8);
    EXPECT_TRUE(vga.userGlyph[0xD3]);
    EXPECT_EQ(glyphRow(0xD3, 0), 0x00);
    EXPECT_EQ(glyphRow(0xD3, 1), 0xF0);
    EXPECT_EQ(glyphRow(0xD3, 6), 0xF0);
    EXPECT_EQ(glyphRow(0xD3, 7), 0x00);
    // The BIOS read them from the transfer buffer through ES:BP; SS:SP were left to the host.
    EXPECT_EQ(uint32_t{realModeCall.es} * 16 + realModeCall.ebp, FONT_BUFFER_ADDRESS);
    EXPECT_EQ(realModeCall.ss, 0);
    EXPECT_EQ(realModeCall.sp, 0);
}

TEST_F(ScreenSetupTest, NextModuleWithFewerChannelsGoesBackToTwentyFiveRows) {
    SetupScreen(9);
    // The rest proves a return to 25 rows only if the first call really reached 50, so the test
    // stops here otherwise.
    ASSERT_EQ(pc.machine.vga.rows, 50);
    SetupScreen(6);
    EXPECT_EQ(pc.machine.vga.rows, 25);
    EXPECT_EQ(pc.machine.vga.charHeight, 16);
    EXPECT_EQ(pc.machine.vga.fontRam[0xD0 * 32 + 13], 0xFF);
    EXPECT_EQ(Attr(20, 2), 0x18);  // channel 7 of a 6-channel module
    EXPECT_EQ(Attr(19, 2), 0x1F);
}

TEST_F(ScreenSetupTest, SetsScreenActiveAndRestoreKeepsIt) {
    SetupScreen(4);
    EXPECT_EQ(screenActive, 1);
    RestoreScreen();
    EXPECT_EQ(screenActive, 1);
    EXPECT_EQ(pc.machine.vga.rows, 25);
    EXPECT_FALSE(pc.machine.vga.userGlyph[0xD0]);
    // The mode set cleared the screen.
    EXPECT_EQ(Char(0, 2), ' ');
    // This cell held the title's dash in white on blue. Both its character and its attribute must
    // be back to the blank light grey on black.
    EXPECT_EQ(Attr(0, 2), 0x07);
}

TEST_F(ScreenSetupTest, FourChannelScreenAsText) {
    // The text dump carries no colours, so the greyed numbers 5 to 8 look like 1 to 4 here. It
    // also trims trailing blanks, which is why the title line stops at its dash in column 77.
    SetupScreen(4);
    // clang-format off
    const std::string expected =
        "  - Zirkophone v1.01ß                                (c) the ZIRK developers -\n"
        "████████████████████████████████████████████████████████████████████████████████\n"
        "█                                                         │                   ▀█\n"
        "█ Name.......:                                            │       GUS          █\n"
        "█ Title......:                                            │ Base port:     h   █\n"
        "█ Instruments:                                            │ GF1 irq..:         █\n"
        "█ Tempo......:                                            │ RAM size.:     K   █\n"
        "█ BPM........:                                            │ RAM free.:     K   █\n"
        "█ Row........:     /                                      │ Frequency:     Hz  █\n"
        "█ Sequence...:     /                                      │ Volume...:     %   █\n"
        "█ Pattern....:     /                                      │                    █\n"
        "█─────────────────────────────────────────────────────────┴─────────────────── █\n"
        "█ CH  NOT  INS   FREQ   VOL  PAN  EFFECT                                       █\n"
        "█───────────────────────────────────────────────────────────────────────────── █\n"
        "█  1                                                                           █\n"
        "█  2                                                                           █\n"
        "█  3                                                                           █\n"
        "█  4                                                                           █\n"
        "█  5                                                                           █\n"
        "█  6                                                                           █\n"
        "█  7                                                                           █\n"
        "█  8                                                                           █\n"
        "█                                                                              █\n"
        "██▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█\n"
        "████████████████████████████████████████████████████████████████████████████████\n";
    // clang-format on
    EXPECT_EQ(host::ScreenText(pc.machine), expected);
}

TEST_F(ScreenSetupTest, PutTextWritesCharactersOnlyAndRunsOnIntoTheNextRow) {
    SetupScreen(4);
    // Ten characters fit in columns 70 to 79, and the remaining two go to columns 0 and 1 of row
    // 4, over the frame.
    PutText(3, 70, "0123456789AB");
    EXPECT_EQ(Text(3, 70, 10), "0123456789");
    EXPECT_EQ(Text(4, 0, 2), "AB");
    EXPECT_EQ(Attr(4, 0), 0x08);  // the frame's colour stays
    EXPECT_EQ(Attr(3, 70), 0x1E);

    // The snapshot takes 50 rows of 160 bytes, so it also covers the text memory below the 25
    // visible rows. An empty string must change none of it.
    std::vector<uint8_t> before(Cell(0, 0), Cell(0, 0) + 8000);
    PutText(5, 5, "");
    EXPECT_EQ(std::memcmp(before.data(), Cell(0, 0), 8000), 0);
}

}  // namespace
}  // namespace zirk::testkit
