// Modules built in memory for the engine's tests, and a test fixture that plays them tick by tick
// against the recording card stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "driver/errors.h"
#include "engine/engine.h"
#include "gus_recorder.h"
#include "module/model.h"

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

// Plays a fixture module against the recorder; every test starts and ends with a reset Player.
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
};

std::vector<int64_t> operator+(std::vector<int64_t> first, const std::vector<int64_t>& second);

// Expected markers: ModuleFixture::MarkerPeriod of (pattern, row) pairs, each repeated `ticks`.
std::vector<int64_t> Rows(std::initializer_list<std::pair<int, int>> rows, int ticksEach = 1);

}  // namespace zirk::enginetest
