// The live fields after ShowModuleInfo, ShowCardInfo and UpdateStatus.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/bar_glyphs.h"
#include "display/screen.h"
#include "display_fixture.h"
#include "driver/driver_state.h"
#include "gus/card.h"

namespace zirk::testkit {
namespace {

class StatusTest : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        module = Module{};
        std::strcpy(module.fileName, "song.MOD");
        std::strcpy(module.title, "a title");
        module.channelCount = 4;
        module.instrumentCount = 31;
        module.initialSpeed = 6;
        module.initialTempo = 125;
        module.orderCount = 12;
        module.lastPattern = 9;
        currentModule = &module;
        selectedChannel = 0;
        UseChannels(4);
    }
    void TearDown() override {
        currentModule = nullptr;
        selectedChannel = 0;
        DisplayTest::TearDown();
    }

    // A screen and `count` silent channels, as StartPlaying leaves them; the Player releases them.
    void UseChannels(int count) {
        ResetPlayer();
        SetupScreen(static_cast<uint16_t>(count));
        player.channelCount = static_cast<uint16_t>(count);
        player.patternRowCount = 64;
        for (int i = 0; i < count; ++i) {
            player.channels[i] = new Channel{};
            player.channels[i]->instrument = NO_INSTRUMENT;
        }
    }
    Channel& channel(int i) { return *player.channels[i]; }

    // Cells 60..76 of a channel row as the bar shows them.
    std::string Bar(int channelIndex) { return Text(14 + channelIndex, 60, 17); }
    static std::string ExpectedBar(int quarters) {
        std::string bar(static_cast<size_t>(quarters / 4), static_cast<char>(GLYPH_FULL));
        bar += static_cast<char>(GLYPH_EMPTY + quarters % 4);
        bar.resize(16, ' ');
        return bar;
    }

    Module module;
};

TEST_F(StatusTest, ModuleInfoFields) {
    std::strcpy(module.title, "0123456789012345678901234567890123456789012345678");  // 49
    ShowModuleInfo();
    EXPECT_EQ(Text(3, 15, 8), "song.MOD");
    EXPECT_EQ(Text(4, 15, 43), "012345678901234567890123456789012345678901 ");
    EXPECT_EQ(Text(5, 15, 3), " 31");
    EXPECT_EQ(Text(6, 15, 3), "  6");
    EXPECT_EQ(Text(7, 15, 3), "125");
    EXPECT_EQ(Text(8, 19, 5), "/  00");
    EXPECT_EQ(Text(9, 19, 5), "/  11");
    EXPECT_EQ(Text(10, 19, 5), "/   9");
    EXPECT_EQ(Attr(4, 15), 0x1F);

    // A short title is padded, so nothing of the longer one is left.
    std::strcpy(module.title, "short");
    ShowModuleInfo();
    EXPECT_EQ(Text(4, 15, 43), "short" + std::string(38, ' '));

    // A song of no orders plays order 0 alone, and its field keeps to its three columns.
    const std::string after = Text(9, 24, 10);
    module.orderCount = 0;
    ShowModuleInfo();
    EXPECT_EQ(Text(9, 19, 5), "/   0");
    EXPECT_EQ(Text(9, 24, 10), after);
}

TEST_F(StatusTest, CardInfoFields) {
    gusCard.basePort = 0x240;
    gusCard.irq = 5;
    gusCard.dramKilobytes = 1024;
    gusCard.dramFreeBytes = 1000000;
    gusCard.outputFrequency = 44100;
    ShowCardInfo();
    EXPECT_EQ(Text(4, 70, 6), "  240h");
    EXPECT_EQ(Text(5, 70, 5), "    5");
    EXPECT_EQ(Text(6, 70, 6), " 1024K");
    EXPECT_EQ(Text(7, 70, 6), "  976K");
    EXPECT_EQ(Text(8, 70, 7), "44100Hz");

    // A value wider than its field takes the columns to its right.
    gusCard.outputFrequency = 123456;
    ShowCardInfo();
    EXPECT_EQ(Text(8, 70, 7), "123456z");
}

TEST_F(StatusTest, PositionAndVolumeFields) {
    player.speed = 3;
    player.tempo = 1000;
    player.row = 17;
    player.patternRowCount = 48;
    player.order = 2;
    player.pattern = 7;
    player.masterVolume = 100;
    UpdateStatus();
    EXPECT_EQ(Text(6, 15, 3), "  3");
    EXPECT_EQ(Text(7, 15, 4), "1000");
    EXPECT_EQ(Text(8, 15, 9), " 17 /  47");
    EXPECT_EQ(Text(9, 15, 3), "  2");
    EXPECT_EQ(Text(10, 15, 3), "  7");
    EXPECT_EQ(Text(9, 70, 6), "  100%");
}

struct NoteCase {
    int32_t outputPeriod;
    bool muted;
    const char* shown;  // columns 6..8
};

class NoteColumn : public StatusTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NoteColumn, ShowsNoteAndOctave) {
    const NoteCase c = GetParam();
    channel(1).outputPeriod = c.outputPeriod;
    channel(1).muted = c.muted;
    UpdateStatus();
    EXPECT_EQ(Text(15, 6, 3), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, NoteColumn,
    ::testing::Values(NoteCase{1712, false, "C-4"}, NoteCase{1616, false, "C#4"},
                      NoteCase{1700, false, "C#4"},  // between two notes: the higher one
                      NoteCase{907, false, "B-4"}, NoteCase{27392, false, "C-0"},
                      NoteCase{28, false, "B-9"}, NoteCase{27, false, "---"},
                      NoteCase{0, false, "---"},
                      NoteCase{0x10000 + 1712, false, "C-4"},  // only the low 16 bits count
                      NoteCase{1712, true, "MUT"}));

TEST_F(StatusTest, ChannelFields) {
    Channel& c = channel(2);
    c.instrument = 12;
    c.frequency = 8363;
    c.volume = 64;
    c.pan = 255;
    c.rowEffect = FX_SLIDE_UP;
    channel(0).instrument = 0;
    channel(3).rowEffect = 43;
    channel(3).frequency = 1234567;
    UpdateStatus();
    EXPECT_EQ(Text(16, 11, 25), " 12    8363   64  255  Sl");
    EXPECT_EQ(Text(16, 34, 22), "Slide Up              ");
    EXPECT_EQ(Text(14, 11, 3), "  0");
    EXPECT_EQ(Text(15, 11, 3), "---");  // no instrument yet
    EXPECT_EQ(Text(15, 16, 6), "     0");
    EXPECT_EQ(Text(17, 34, 22), "BUG: please report!!  ");
    EXPECT_EQ(Text(17, 16, 7), "1234567");

    // A shorter effect name overwrites a longer one completely.
    c.rowEffect = FX_NONE;
    UpdateStatus();
    EXPECT_EQ(Text(16, 34, 22), std::string(22, ' '));
}

TEST_F(StatusTest, FieldsRunOnIntoTheirNeighboursAndTheNextRow) {
    // A frequency of ten digits runs into the volume's cells, which then overwrite it; the two
    // cells between keep its digits until something else is written there.
    channel(0).frequency = 4294967295u;
    // A bar longer than full (never drawn by the meter itself) runs on into the next channel's
    // row; that row's fields are written over it, the cells between them keep the glyphs.
    displayLevel[0] = 255;
    channel(0).level = 255;
    UpdateStatus();
    EXPECT_EQ(Text(14, 16, 11), "42949672  0");
    const std::string full(1, static_cast<char>(GLYPH_FULL));
    EXPECT_EQ(Text(14, 60, 20), std::string(20, static_cast<char>(GLYPH_FULL)));
    for (int column : {0, 5, 9, 10, 14, 15, 22, 23, 27, 28, 32, 33}) {
        EXPECT_EQ(Text(15, column, 1), full) << "column " << column;
    }
    EXPECT_EQ(Text(15, 6, 3), "---");
    EXPECT_EQ(Text(15, 34, 22), std::string(22, ' '));
    EXPECT_EQ(Attr(15, 0), 0x08);  // the frame keeps its colour

    channel(0).frequency = 8363;
    UpdateStatus();
    EXPECT_EQ(Text(14, 16, 11), "  836372  0");
}

TEST_F(StatusTest, ThirtyTwoChannelsFillTheTallScreen) {
    UseChannels(32);
    channel(31).instrument = 7;
    channel(31).outputPeriod = 856;
    const std::vector<uint8_t> below(Cell(46, 0), Cell(50, 0));
    UpdateStatus();
    EXPECT_EQ(Text(45, 2, 12), "32  C-5    7");
    EXPECT_EQ(Attr(45, 2), 0x1F);
    EXPECT_EQ(std::memcmp(below.data(), Cell(46, 0), below.size()), 0);
}

TEST_F(StatusTest, ChannelRowsBeyondTheModuleAreNotWritten) {
    const std::vector<uint8_t> before(Cell(18, 0), Cell(22, 0));
    UpdateStatus();
    EXPECT_EQ(std::memcmp(before.data(), Cell(18, 0), before.size()), 0);
    EXPECT_EQ(Attr(18, 2), 0x18);
    EXPECT_EQ(Text(17, 6, 3), "---");
}

struct BarCase {
    uint8_t shownBefore;
    uint8_t level;
    int shownAfter;
};

class LevelBar : public StatusTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(LevelBar, StepsTowardsTheLevelAndDrawsQuarterCells) {
    const BarCase c = GetParam();
    displayLevel[0] = c.shownBefore;
    channel(0).level = c.level;
    UpdateStatus();
    EXPECT_EQ(displayLevel[0], c.shownAfter);
    const std::string bar = Bar(0);
    EXPECT_EQ(bar.substr(0, 16), ExpectedBar(c.shownAfter));
    if (c.shownAfter == 64) {
        EXPECT_EQ(static_cast<uint8_t>(bar[16]), GLYPH_EMPTY);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelBar,
                         ::testing::Values(BarCase{0, 0, 0},     // D1h then blanks
                                           BarCase{0, 1, 2},     // half cell
                                           BarCase{3, 0, 1},     // quarter cell
                                           BarCase{5, 63, 7},    // full cell, three quarters
                                           BarCase{10, 10, 10},  // level reached: stays
                                           BarCase{62, 63, 64},  // 16 full cells, D1h at 76
                                           BarCase{64, 63, 62}, BarCase{63, 255, 64},
                                           BarCase{1, 0, 0}));

TEST_F(StatusTest, BarRisesTwoQuartersPerTickThenSettlesAroundTheLevel) {
    channel(0).level = 63;
    std::vector<int> shown;
    for (int tick = 0; tick < 36; ++tick) {
        UpdateStatus();
        shown.push_back(displayLevel[0]);
    }
    for (int tick = 0; tick < 32; ++tick) EXPECT_EQ(shown[tick], 2 * (tick + 1)) << tick;
    EXPECT_EQ(shown[32], 62);
    EXPECT_EQ(shown[33], 64);
    EXPECT_EQ(shown[34], 62);
    EXPECT_EQ(shown[35], 64);

    channel(0).level = 0;
    UpdateStatus();
    EXPECT_EQ(displayLevel[0], 62);
    EXPECT_EQ(Bar(0).substr(0, 16), ExpectedBar(62));
}

TEST_F(StatusTest, SelectionMarkerMoves) {
    UpdateStatus();
    EXPECT_EQ(Char(14, 1), 0x1A);
    selectedChannel = 3;
    UpdateStatus();
    EXPECT_EQ(Char(14, 1), ' ');
    EXPECT_EQ(Char(17, 1), 0x1A);
    EXPECT_EQ(previousSelected, 3);
    EXPECT_EQ(Attr(17, 1), 0x1F);
}

TEST_F(StatusTest, MarkerAndBarsCarryOverToTheNextModule) {
    UseChannels(20);
    selectedChannel = 19;
    channel(19).level = 40;
    for (int tick = 0; tick < 5; ++tick) UpdateStatus();
    ASSERT_EQ(displayLevel[19], 10);

    // The next module has 4 channels: the marker's old row lies below the 25 visible rows.
    UseChannels(4);
    selectedChannel = 0;
    UpdateStatus();
    EXPECT_EQ(Char(14 + 19, 1), ' ');
    EXPECT_EQ(Char(14, 1), 0x1A);
    EXPECT_EQ(displayLevel[19], 10);
}

TEST_F(StatusTest, ACarriedSelectionBelowTheChannelRowsLeavesTheFrameAlone) {
    // Channels 9 and 10 sit where the 25-row screen has its frame; channel 17 on its last row.
    for (int selected : {8, 9, 10, 16}) {
        UseChannels(20);
        selectedChannel = selected;
        UpdateStatus();
        UseChannels(4);
        const std::string frame = Text(14 + selected, 0, 3);
        selectedChannel = 0;
        UpdateStatus();
        EXPECT_EQ(Text(14 + selected, 0, 3), frame) << "channel " << selected + 1;
        EXPECT_EQ(Char(14, 1), 0x1A);
        // The next pass erases the marker it drew there itself.
        selectedChannel = 3;
        UpdateStatus();
        EXPECT_EQ(Char(14, 1), ' ');
    }
}

}  // namespace
}  // namespace zirk::testkit
