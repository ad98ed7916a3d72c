// Modules built in memory for the engine's tests, and a test fixture that plays them tick by tick
// through the GUS driver on the emulated card, with what the card was told read from its port
// trace.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "engine/engine.h"
#include "machine/io_bus.h"
#include "module/model.h"
#include "support/card_trace.h"
#include "support/test_pc.h"

namespace zirk::enginetest {

inline constexpr uint16_t C2 = 1712;

// Cells: a note with optional instrument, volume and effect; an effect alone.
constexpr PatternCell Note(uint16_t period, uint8_t instrument = NO_INSTRUMENT,
                           uint8_t volume = NO_VOLUME, uint8_t effect = FX_NONE,
                           uint8_t param = 0) {
    return PatternCell{period, instrument, volume, effect, param};
}
constexpr PatternCell Fx(uint8_t effect, uint8_t param) {
    return PatternCell{PERIOD_NONE, NO_INSTRUMENT, NO_VOLUME, effect, param};
}

struct SampleSpec {
    uint32_t length = 2048;
    uint8_t volume = 64;
    uint32_t c2Speed = 8363;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    // The bytes; empty = a square wave swinging over the full range -128..127.
    std::vector<int8_t> data = {};
};

// A module the engine can play: `channels` channels, `patterns` stored patterns of 64 empty rows,
// the order list 0, 1, ..., patterns - 1, speed 6, tempo 125, MOD behaviour flags.
class ModuleFixture {
  public:
    explicit ModuleFixture(uint16_t channels = 1, uint16_t patterns = 1);

    Module& module() { return *module_; }
    PatternCell& Cell(int pattern, int row, int channel);
    void Put(int row, int channel, PatternCell cell, int pattern = 0) {
        Cell(pattern, row, channel) = cell;
    }
    // Puts cells on consecutive rows of a channel from row 0.
    void Column(int channel, std::span<const PatternCell> cells, int pattern = 0);
    void Column(int channel, std::initializer_list<PatternCell> cells, int pattern = 0) {
        Column(channel, std::span<const PatternCell>(cells.begin(), cells.size()), pattern);
    }
    void SetOrders(std::initializer_list<uint8_t> orders);
    // Removes a pattern's block, as for a pattern the file did not store.
    void DropPattern(int pattern);
    // Adds an instrument with one sample in the next slot; returns its number.
    uint8_t AddSample(const SampleSpec& spec = {});
    // Every row of every pattern gets a marker note on `channel`: period MarkerPeriod(pattern,
    // row).
    void MarkRows(int channel);
    static int MarkerPeriod(int pattern, int row) { return 2000 + pattern * 100 + row; }

  private:
    std::unique_ptr<Module> module_;
    std::vector<std::unique_ptr<PatternCell[]>> patterns_;
    std::vector<std::unique_ptr<Instrument>> instruments_;
    std::vector<std::unique_ptr<Sample>> samples_;
    std::vector<std::unique_ptr<int8_t[]>> data_;
};

// Plays a fixture module on an emulated PC; every test starts and ends with a reset program. The
// ticks come from the test alone: once the module has started, the card's interrupt is held off.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the module and expects success.
    void Start(ModuleFixture& fixture);
    Channel& Ch(int i = 0) { return *player.channels[i]; }
    // Runs `ticks` ticks and reads `value` after each one.
    std::vector<int64_t> Trace(int ticks, const std::function<int64_t()>& value);
    void Ticks(int ticks);
    // The marker period the channel decoded on each tick (see ModuleFixture::MarkRows).
    std::vector<int64_t> DecodedRows(int ticks, int markerChannel);

    // What the card was told since the test began, read from the port trace.
    // The times the driver started the voice (a voice control write that sets it going).
    uint32_t VoiceStarts(int voice);
    // Whether the voice's last update started it rather than only set its pitch, volume and pan.
    bool LastUpdateStarted(int voice);
    // The timer 1 counts the driver wrote, in order.
    std::vector<uint16_t> TimerCounts();
    static uint16_t TimerCountFor(uint8_t bpm);
    // Every register write the card saw.
    const std::vector<testkit::RegisterWrite>& CardWrites();
    // A new PC with this environment in place of the test's.
    void NewPc(std::vector<std::string> environment);
    // Stops recording the trace and keeping the sound: their growth is the test's, not the tick's.
    void StopRecording();

    std::unique_ptr<testkit::TestPc> pc_;

  private:
    void Follow();

    std::vector<machine::PortAccess> trace_;
    std::vector<testkit::RegisterWrite> writes_;
    std::array<uint32_t, MAX_CHANNELS> starts_{};
    std::array<bool, MAX_CHANNELS> startedSinceUpdate_{};
    std::array<bool, MAX_CHANNELS> lastUpdateStarted_{};
    std::vector<uint16_t> timerCounts_;
};

std::vector<int64_t> operator+(std::vector<int64_t> first, const std::vector<int64_t>& second);

// Expected markers: ModuleFixture::MarkerPeriod of (pattern, row) pairs, each repeated `ticks`.
std::vector<int64_t> Rows(std::initializer_list<std::pair<int, int>> rows, int ticksEach = 1);

}  // namespace zirk::enginetest
