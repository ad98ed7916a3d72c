// Whole runs that play: modules built in code, the card emulated, keys scripted in card time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "display/screen.h"
#include "driver/break_guard.h"
#include "driver/driver_fixture.h"
#include "driver/driver_state.h"
#include "driver/zirk_main.h"
#include "engine/player.h"
#include "platform/memory.h"
#include "support/module_builder.h"

namespace zirk::testkit {
namespace {

using machine::NS_PER_MS;

constexpr uint8_t ESC = 27;
const std::string CREDITS =
    "ZIRK v1.01\xE1 (Zirkophone) by the ZIRK developers. Thanks for listening!\n";

// A song of `rows` rows at `speed` ticks a row, then the end of the order list.
std::vector<uint8_t> Song(int speed, int rows, int channels = 4) {
    ModSpec spec;
    spec.channels = channels;
    spec.samples.push_back(Looped(SineSample(64), 0, 64));
    spec.orders = {0};
    spec.patterns.push_back(Pattern(64, channels));
    // The F effect on the first row sets the speed, so a speed of 1 plays one row per tick from
    // the start.
    spec.patterns[0].At(0, 0) = Note("C-2", 1, 'F', speed);
    // The pattern break on the last wanted row leads past the only order and so ends the song.
    // With 64 rows the pattern runs out by itself and needs no break.
    if (rows < 64) spec.patterns[0].At(rows - 1, 1) = Fx('D', 0);
    return BuildMod(spec);
}

class PlayTest : public DriverTest {
  protected:
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The namespace has to be named, because the WriteFile inherited from DriverTest takes
        // text and hides the one for bytes.
        ASSERT_TRUE(testkit::WriteFile(scratch / name, bytes));
    }
    // Times are on the emulated clock, counted from the PC's start and not from the start of a
    // module. Keys belong to the current PC, so they must be scripted after any MakePc call.
    void Press(machine::Nanoseconds at, uint8_t code, bool ctrl = false) {
        pc->keys.At(at, {code, ctrl});
    }
    // Counts the modules the card was started for (each start resets the GF1).
    int CardResets() const { return cardResets; }
    void CountCardResets() {
        pc->machine.gf1.onEnterReset = [this] { ++cardResets; };
    }
    // Mode 03h again: 25 rows and a cleared screen.
    bool TextModeRestored() const {
        // A cell is a character byte followed by an attribute byte, so only the even offsets are
        // compared and the colours are not checked.
        const uint8_t* cells = platform::Linear(platform::TEXT_MEMORY_ADDRESS);
        for (int i = 0; i < 80 * 25; ++i) {
            if (cells[2 * i] != ' ') return false;
        }
        return pc->machine.vga.rows == 25;
    }
    int cardResets = 0;
};

TEST_F(PlayTest, ASongAtSpeedOneEndsByItselfAndTheRunEndsNormally) {
    Write("song.mod", Song(1, 8));
    // Taken before the run, to show that the run puts back the Ctrl-C vector it found.
    uint32_t before23 = GetRealModeVector(CTRL_C_VECTOR);
    EXPECT_EQ(Run(ZirkMain, {"song"}), EXIT_STATUS_OK);
    EXPECT_EQ(pc->host.console, BANNER + "Loading SONG.MOD\n" + CREDITS);
    EXPECT_TRUE(TextModeRestored());
    EXPECT_EQ(GetRealModeVector(CTRL_C_VECTOR), before23);
    EXPECT_EQ(player.playing, 0);
}

TEST_F(PlayTest, OneKeyCodeIsHandledPerTickEvenAtSpeedOne) {
    Write("song.mod", Song(1, 64));
    // All five codes are waiting from the start. The song has 64 ticks at one per row, enough to
    // take them one at a time and raise the volume from 50 to 55.
    for (int i = 0; i < 5; ++i) Press(0, '+');
    EXPECT_EQ(Run(ZirkMain, {"song.mod"}), EXIT_STATUS_OK);
    EXPECT_EQ(player.masterVolume, 55);
}

TEST_F(PlayTest, ASongAtTempoZeroStandsStillButEscStillEndsIt) {
    S3mSpec spec;
    spec.tempo = 0;
    spec.instruments.push_back(Looped(SineSample(64), 0, 64));
    spec.orders = {0};
    spec.patterns.push_back(Pattern(64, 4));
    spec.patterns[0].At(0, 0) = Note("C-4", 1);
    Write("still.s3m", BuildS3m(spec));
    // With the timer stopped no tick can deliver this key, so it has to be noticed by another
    // route. The clock check allows half a second for that.
    Press(2000 * NS_PER_MS, ESC);
    EXPECT_EQ(Run(ZirkMain, {"still.s3m"}), EXIT_STATUS_OK);
    EXPECT_EQ(pc->host.console, BANNER + "Loading STILL.S3M\n" + CREDITS);
    EXPECT_EQ(player.tickCount, 0u) << "no tick without the timer";
    EXPECT_LT(pc->machine.clock.now, 2500 * NS_PER_MS);
}

// The card interrupts on line 11 while ULTRASND names line 5: the song stands still, as on a
// real PC, but a key still reaches the player once no tick has come for a few seconds.
TEST_F(PlayTest, AWrongInterruptLineStandsStillButEscStillEndsIt) {
    // Replaces the PC that SetUp built. This comes before the key is scripted, since the key would
    // otherwise go to the PC that is thrown away.
    MakePc({"ULTRASND=220,1,1,5,7"});
    Write("song.mod", Song(6, 64));
    Press(1000 * NS_PER_MS, ESC);
    EXPECT_EQ(Run(ZirkMain, {"song.mod"}), EXIT_STATUS_OK);
    EXPECT_EQ(pc->host.console, BANNER + "Loading SONG.MOD\n" + CREDITS);
    EXPECT_EQ(player.tickCount, 0u) << "no interrupt reached the player";
    EXPECT_LT(pc->machine.clock.now, 5000 * NS_PER_MS);
}

TEST_F(PlayTest, EscEndsTheLastModuleNormally) {
    // Played in full this would take 64 rows of 6 ticks at 20 ms, about 7.7 seconds, so ending
    // within one second can only come from the key.
    Write("song.mod", Song(6, 64));
    Press(300 * NS_PER_MS, ESC);
    EXPECT_EQ(Run(ZirkMain, {"song.mod"}), EXIT_STATUS_OK);
    EXPECT_EQ(pc->host.console, BANNER + "Loading SONG.MOD\n" + CREDITS);
    EXPECT_LT(pc->machine.clock.now, 1000 * NS_PER_MS) << "not played to the end";
}

TEST_F(PlayTest, CtrlEscEndsTheRunAfterThisModuleThoughNamesRemain) {
    Write("a.mod", Song(6, 64));
    // The second name does not exist. Had the run gone on to it, the status would be 255 and the
    // console would show an error.
    WriteFile("play.lst", "a.mod\nmissing.mod\n");
    Press(300 * NS_PER_MS, ESC, true);
    EXPECT_EQ(Run(ZirkMain, {"@play.lst"}), EXIT_STATUS_OK);
    EXPECT_EQ(pc->host.console, BANNER + "Loading A.MOD\n" + CREDITS);
    EXPECT_EQ(quitAll, 1);
}

TEST_F(PlayTest, ALoadErrorInTheThirdNameEndsTheRunAfterTwoModules) {
    CountCardResets();
    Write("a.mod", Song(1, 4));
    Write("b.mod", Song(1, 4, 8));
    // Eight channels here against four in the first module, so the second start differs in its
    // channel count.
    WriteFile("play.lst", "a.mod\nb.mod\nmissing.mod\nc.mod\n");
    EXPECT_EQ(Run(ZirkMain, {"@play.lst"}), 255);
    // Only the first loading line reaches the console; the later ones go to the screen.
    EXPECT_EQ(pc->host.console, BANNER + "Loading A.MOD\n" + ErrorReport(" opening file"));
    // Only a lower bound: it shows that both modules were started before the error, without fixing
    // how often a start resets the card.
    EXPECT_GE(CardResets(), 2);
    EXPECT_TRUE(TextModeRestored());
}

TEST_F(PlayTest, AModOfSongLengthZeroPlaysOrderZeroOnceAndTheRunGoesOn) {
    CountCardResets();
    ModSpec empty;
    empty.samples.push_back(Looped(SineSample(64), 0, 64));
    empty.orders = {0};
    // The order list still has its one entry; only the length stored in the file is zero.
    empty.songLength = 0;
    empty.patterns.push_back(Pattern(64, 4));
    empty.patterns[0].At(0, 0) = Note("C-2", 1, 'F', 1);  // speed 1: 64 ticks, then the end
    Write("a.mod", BuildMod(empty));
    Write("b.mod", Song(1, 4));
    WriteFile("play.lst", "a.mod\nb.mod\n");
    EXPECT_EQ(Run(ZirkMain, {"@play.lst"}), EXIT_STATUS_OK);
    EXPECT_EQ(pc->host.console, BANNER + "Loading A.MOD\n" + CREDITS);
    EXPECT_GE(CardResets(), 2) << "both modules played";
    // 64 rows and the tick that finds the end, then the second module's 4 ticks: 20 ms each.
    EXPECT_GE(pc->machine.clock.now, 69 * 20 * NS_PER_MS);
    // The limits are 1380 and 1400 ms. A second pass through order 0 would add 64 ticks, or 1280
    // ms, and break this one.
    EXPECT_LT(pc->machine.clock.now, 70 * 20 * NS_PER_MS);
}

TEST_F(PlayTest, ExtendedKeysActOnTheirScanCodeAfterThePrefix) {
    Write("song.mod", Song(6, 64));
    // The selection goes from 0 to 1, to 2 and back to 1. The scan code has to be handled as a key
    // of its own after the zero prefix, or the selection would stay at 0.
    pc->keys.AtExtended(100 * NS_PER_MS, 80);  // Down
    pc->keys.AtExtended(100 * NS_PER_MS, 80);
    pc->keys.AtExtended(100 * NS_PER_MS, 72);  // Up
    Press(400 * NS_PER_MS, 'Q');               // PgDn past the only order ends the song
    EXPECT_EQ(Run(ZirkMain, {"song.mod"}), EXIT_STATUS_OK);
    EXPECT_EQ(selectedChannel, 1);
    EXPECT_LT(pc->machine.clock.now, 1000 * NS_PER_MS) << "not played to the end";
}

TEST_F(PlayTest, TheVolumeCarriesOverToTheNextModule) {
    Write("a.mod", Song(6, 64));
    WriteFile("play.lst", "a.mod\na.mod\n");
    // The clock runs on across both modules: the first two keys fall in the first one, the last
    // two in the second. The volume goes from 50 to 51, and then from 51 to 52 only if the second
    // start does not reset it.
    Press(200 * NS_PER_MS, '+');
    Press(300 * NS_PER_MS, ESC);
    Press(600 * NS_PER_MS, '+');
    Press(700 * NS_PER_MS, ESC);
    EXPECT_EQ(Run(ZirkMain, {"@play.lst"}), EXIT_STATUS_OK);
    EXPECT_EQ(player.masterVolume, 52);
}

TEST_F(PlayTest, TheMusicGoesOnInTheShellAndTheScreenComesBack) {
    Write("song.mod", Song(1, 4));  // ends after four ticks unless the shell keeps it going
    bool stopSeen = false;
    uint32_t ticksInShell = 0;
    // Stands in for the program run from the shell. Each pump call lets the emulated PC go on, and
    // without it no tick would arrive and the loop would not end.
    pc->host.runProgram = [&](const std::string&, const std::function<void()>& pump) {
        uint32_t start = player.tickCount;
        // Fifty ticks are more than twelve passes through a song of four, so the song must restart
        // many times for the count to be reached.
        while (player.tickCount - start < 50) {
            pump();
            // The request is collected after every pump, because one that was set and cleared
            // again would not show at the end.
            stopSeen = stopSeen || player.stopRequested;
        }
        ticksInShell = player.tickCount - start;
        return 0;
    };
    // Both codes wait from time zero, and only one is taken per tick, so 's' opens the shell while
    // Esc is still waiting.
    Press(0, 's');
    Press(0, ESC);
    EXPECT_EQ(Run(ZirkMain, {"song.mod"}), EXIT_STATUS_OK);
    EXPECT_EQ(pc->host.programsRun, std::vector<std::string>{"COMMAND.COM"});
    EXPECT_GE(ticksInShell, 50u);
    EXPECT_FALSE(stopSeen) << "the song restarts instead of ending while the shell runs";
    EXPECT_EQ(pc->host.console, BANNER + "Loading SONG.MOD\nExecuting: COMMAND.COM\n" + CREDITS);
}

TEST_F(PlayTest, MoreThanEightChannelsTakeFiftyRowsAndTheNextModuleTwentyFive) {
    S3mSpec wide;
    wide.channels = 10;
    wide.instruments.push_back(Looped(SineSample(64), 0, 64));
    wide.orders = {0};
    wide.patterns.push_back(Pattern(64, 10));
    wide.patterns[0].At(0, 0) = Note("C-4", 1, 'A', 1);
    // Column 9 is the tenth channel, counted from 0. The break on row 3 also ends the song after
    // four rows.
    wide.patterns[0].At(3, 9) = Fx('C', 0);  // the channel count is the highest channel used
    Write("wide.s3m", BuildS3m(wide));
    Write("narrow.mod", Song(1, 4));
    WriteFile("play.lst", "wide.s3m\nnarrow.mod\n");
    std::vector<int> rowsAtCardReset;
    // The row count is noted at each card reset, because the screen is back at 25 rows when the
    // run ends and would no longer show the 50.
    pc->machine.gf1.onEnterReset = [&] { rowsAtCardReset.push_back(pc->machine.vga.rows); };
    EXPECT_EQ(Run(ZirkMain, {"@play.lst"}), EXIT_STATUS_OK) << pc->host.console;
    ASSERT_FALSE(rowsAtCardReset.empty());
    EXPECT_NE(std::find(rowsAtCardReset.begin(), rowsAtCardReset.end(), 50), rowsAtCardReset.end());
    EXPECT_EQ(rowsAtCardReset.back(), 25) << "the 4-channel module's screen has 25 rows";
    EXPECT_TRUE(TextModeRestored());
}

// The text of `length` cells of text memory from (row, column) of an 80-column screen.
std::string ScreenText(int row, int column, size_t length) {
    const uint8_t* cells = platform::Linear(platform::TEXT_MEMORY_ADDRESS);
    std::string text;
    // Cells are counted straight on in memory, so a text longer than its row is read on into the
    // next one.
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>(cells[(row * 80 + column + i) * 2]);
    return text;
}

TEST_F(PlayTest, LaterLoadingLinesGoToRowThreeAndRunOnUnclipped) {
    // No screen has been set up yet, so this first line goes to the console. After SetupScreen the
    // same call writes to text memory instead.
    std::strcpy(moduleName, "FIRST.MOD");
    ShowLoadingLine();
    EXPECT_EQ(pc->host.console, "Loading FIRST.MOD\n");

    SetupScreen(4);
    std::string name =
        "C:\\A\\VERY\\LONG\\PATH\\OF\\DIRECTORIES\\THAT\\RUNS\\ON\\AND\\ON\\SONG.MOD";
    // The 13-character label starts at column 2, so the name starts at column 15. With four blanks
    // after it, 61 characters would just fill the row of 80; this name has 63 and runs two cells
    // into row 4.
    ASSERT_GT(name.size(), 61u);
    std::strcpy(moduleName, name.c_str());
    ShowLoadingLine();
    std::string expected = "Loading....: " + name + "    ";
    EXPECT_EQ(ScreenText(3, 2, expected.size()), expected);
    EXPECT_EQ(pc->host.console, "Loading FIRST.MOD\n") << "nothing more on the console";
}

}  // namespace
}  // namespace zirk::testkit
