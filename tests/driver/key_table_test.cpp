// Each key code's action on the player, the selection and the song position.
#include <gtest/gtest.h>

#include <memory>

#include "driver/driver_fixture.h"
#include "driver/driver_state.h"
#include "driver/key_table.h"
#include "engine/engine.h"
#include "engine/player.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace zirk::testkit {
namespace {

constexpr uint16_t CHANNELS = 4;

// Fills the driver's globals by hand with a four-channel module of three orders, so HandleKey can
// be called directly, without loading a file or starting playback.
class KeyTableTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        module = std::make_unique<Module>();
        module->channelCount = CHANNELS;
        module->orderCount = 3;
        module->orders[0] = 0;
        module->orders[1] = 1;
        module->orders[2] = 2;
        for (int p = 0; p < 3; ++p) module->patternRows[p] = ROWS_PER_PATTERN;
        currentModule = module.get();
        for (uint16_t c = 0; c < CHANNELS; ++c) player.channels[c] = &channels[c];
        player.module = module.get();
        player.channelCount = CHANNELS;
        // The middle of three orders and a row well inside the pattern leave room to move both
        // ways without meeting a limit.
        player.order = 1;
        player.pattern = 1;
        player.patternRowCount = ROWS_PER_PATTERN;
        player.row = 10;
        player.advanceRow = 1;
        kbdFlags = platform::Linear(platform::KEYBOARD_FLAGS_ADDRESS);
        *kbdFlags = 0;
    }
    void TearDown() override {
        // The player points at the module and channels this fixture owns, so the pointers are
        // cleared while their targets still exist and before the base teardown.
        for (Channel*& channel : player.channels) channel = nullptr;
        player.module = nullptr;
        DriverTest::TearDown();
    }

    std::unique_ptr<Module> module;
    Channel channels[CHANNELS] = {};
};

TEST_F(KeyTableTest, EscStopsTheModuleAndCtrlEscTheWholeRun) {
    HandleKey(27);
    EXPECT_EQ(player.stopRequested, 1);
    EXPECT_EQ(quitAll, 0);

    // The first Esc left the request at 1; clearing it shows that Ctrl+Esc sets both flags, not
    // just quitAll.
    player.stopRequested = 0;
    *kbdFlags = platform::KEYBOARD_FLAG_CTRL | 0x03;  // the shift keys do not count
    HandleKey(27);
    EXPECT_EQ(player.stopRequested, 1);
    EXPECT_EQ(quitAll, 1);
}

TEST_F(KeyTableTest, ShiftAloneIsNotCtrl) {
    *kbdFlags = 0x03;
    HandleKey(27);
    EXPECT_EQ(quitAll, 0);
}

TEST_F(KeyTableTest, SpaceTogglesTheSelectedChannelOnly) {
    selectedChannel = 2;
    HandleKey(' ');
    EXPECT_EQ(channels[2].muted, 1);
    EXPECT_EQ(channels[1].muted, 0);
    HandleKey(' ');
    EXPECT_EQ(channels[2].muted, 0);
}

TEST_F(KeyTableTest, VolumeKeysStepAndClamp) {
    struct Step {
        uint8_t before;
        uint8_t key;
        uint8_t after;
    };
    // Each limit is tried from one step away and from the limit itself: 99 goes to 100 and stays
    // there, and 0 stays 0 instead of wrapping below zero.
    for (Step step : {Step{50, '+', 51}, Step{99, '+', 100}, Step{100, '+', 100}, Step{50, '-', 49},
                      Step{1, '-', 0}, Step{0, '-', 0}}) {
        player.masterVolume = step.before;
        HandleKey(step.key);
        EXPECT_EQ(player.masterVolume, step.after) << int(step.before) << " " << step.key;
    }
}

TEST_F(KeyTableTest, UpAndDownWrapAroundTheChannels) {
    struct Step {
        int32_t before;
        uint8_t key;
        int32_t after;
    };
    // With four channels, up from 0 gives 3 and down from 3 gives 0. 'H' is 72 and 'P' is 80 in
    // ASCII, so the last two steps send the same bytes as the scan codes.
    for (Step step : {Step{0, 72, 3}, Step{3, 72, 2}, Step{3, 80, 0}, Step{0, 80, 1},
                      Step{0, 'H', 3}, Step{3, 'P', 0}}) {
        selectedChannel = step.before;
        HandleKey(step.key);
        EXPECT_EQ(selectedChannel, step.after) << step.before << " " << int(step.key);
    }
}

TEST_F(KeyTableTest, ArrowCodesAndTheirLettersMoveTheSongPosition) {
    // 'M' is 77, 'K' 75, 'I' 73 and 'Q' 81, so each letter repeats the code listed before it. Row
    // moves stay in order 1; order moves land on row 0.
    struct Step {
        uint8_t key;
        uint16_t order;
        uint16_t row;
    };
    // From order 1, row 10.
    for (Step step : {Step{77, 1, 11}, Step{'M', 1, 11}, Step{75, 1, 9}, Step{'K', 1, 9},
                      Step{73, 0, 0}, Step{'I', 0, 0}, Step{81, 2, 0}, Step{'Q', 2, 0}}) {
        // The position is put back for every step, since the one before has moved it: without
        // this, 'M' would start at row 11 and end at 12.
        player.order = 1;
        player.pattern = 1;
        player.row = 10;
        HandleKey(step.key);
        EXPECT_EQ(player.order, step.order) << int(step.key);
        EXPECT_EQ(player.row, step.row) << int(step.key);
        EXPECT_TRUE(platform::InterruptsEnabled()) << "interrupts are back on after the move";
    }
}

TEST_F(KeyTableTest, AMoveWithInterruptsOffLeavesThemOff) {
    // Code 77 moves one row on. The move must restore the interrupt state it found, not simply
    // switch interrupts on at its end.
    platform::DisableInterrupts();
    HandleKey(77);
    EXPECT_FALSE(platform::InterruptsEnabled());
    platform::EnableInterrupts();
}

TEST_F(KeyTableTest, PgDnPastTheLastOrderEndsTheSong) {
    // With an orderCount of 3, order 2 is the last one and there is no further order to move to.
    player.order = 2;
    HandleKey(81);
    EXPECT_EQ(player.stopRequested, 1);
}

TEST_F(KeyTableTest, CodesOutsideTheTableChangeNothing) {
    const uint16_t row = player.row, order = player.order;
    const uint8_t volume = player.masterVolume;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        if (FindKeyAction(static_cast<uint8_t>(code))) continue;
        HandleKey(static_cast<uint8_t>(code));
    }
    EXPECT_EQ(player.row, row);
    EXPECT_EQ(player.order, order);
    EXPECT_EQ(player.masterVolume, volume);
    EXPECT_EQ(player.stopRequested, 0);
    EXPECT_EQ(selectedChannel, 0);
    for (const Channel& channel : channels) EXPECT_EQ(channel.muted, 0);
}

TEST(KeyTable, TheShellAnswersToSDelAndLowerS) {
    // 'S' and 83 are the same byte, so the letter and the Del scan code cannot be told apart; 's'
    // is a separate entry.
    for (uint8_t code : {uint8_t{'S'}, uint8_t{83}, uint8_t{'s'}}) {
        EXPECT_EQ(FindKeyAction(code), KeyAction::DOS_SHELL) << int(code);
    }
    EXPECT_FALSE(FindKeyAction(0).has_value()) << "the extended-key prefix";
    EXPECT_FALSE(FindKeyAction('h').has_value()) << "only the upper-case letters act as arrows";
}

}  // namespace
}  // namespace zirk::testkit
