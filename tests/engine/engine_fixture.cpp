/*
 * Builds modules in memory and plays them tick by tick, so that a test can compare what the engine
 * and the driver did with expected lists. ModuleFixture owns the blocks that its Module points to
 * by raw pointer, so they last as long as the fixture. EngineTest works in a fixed order: SetUp
 * makes the PC and attaches the port trace, Start hands over the module and turns interrupts off,
 * and the test then calls the ticks itself. Questions about the card go through Follow, which
 * decodes the trace gathered so far into running totals, so they can be asked between ticks.
 */
#include "engine_fixture.h"

#include <algorithm>
#include <cstring>

#include "driver/zirk_main.h"
#include "gus/timer_irq.h"
#include "hw/gf1.h"
#include "platform/ports.h"

namespace zirk::enginetest {

ModuleFixture::ModuleFixture(uint16_t channels, uint16_t patterns)
    : module_(std::make_unique<Module>()) {
    Module& m = *module_;
    std::strcpy(m.fileName, "test.MOD");
    m.channelCount = channels;
    m.rowStride = channels;
    m.initialSpeed = 6;
    m.initialTempo = 125;
    m.globalVolume = 64;
    m.amigaLimits = 1;
    for (int c = 0; c < MAX_CHANNELS; ++c) m.channelPan[c] = static_cast<uint8_t>(c % 2 ? 192 : 64);
    for (int p = 0; p < patterns; ++p) {
        const size_t cells = size_t{ROWS_PER_PATTERN} * channels;
        auto block = std::make_unique<PatternCell[]>(cells);
        std::fill_n(block.get(), cells, EMPTY_CELL);
        // The module keeps a raw pointer; moving the owner into patterns_ below leaves the block
        // at the same address.
        m.patterns[p] = block.get();
        m.patternRows[p] = ROWS_PER_PATTERN;
        m.orders[p] = static_cast<uint8_t>(p);
        patterns_.push_back(std::move(block));
    }
    // Needs at least one pattern: 0 - 1 would become 65535 here.
    m.lastPattern = static_cast<uint16_t>(patterns - 1);
    m.orderCount = patterns;
}

PatternCell& ModuleFixture::Cell(int pattern, int row, int channel) {
    // Rows lie one after another: with 4 channels, row 2 of channel 1 is cell 2 * 4 + 1 = 9. The
    // pattern must still have its block, so this cannot follow DropPattern.
    return module_->patterns[pattern][row * module_->rowStride + channel];
}

void ModuleFixture::Column(int channel, std::span<const PatternCell> cells, int pattern) {
    int row = 0;
    for (const PatternCell& cell : cells) Put(row++, channel, cell, pattern);
}

void ModuleFixture::SetOrders(std::initializer_list<uint8_t> orders) {
    std::copy(orders.begin(), orders.end(), module_->orders);
    module_->orderCount = static_cast<uint16_t>(orders.size());
}

void ModuleFixture::DropPattern(int pattern) {
    module_->patterns[pattern] = nullptr;
    module_->patternRows[pattern] = 0;
}

uint8_t ModuleFixture::AddSample(const SampleSpec& spec) {
    auto data = std::make_unique<int8_t[]>(spec.length);
    for (uint32_t i = 0; i < spec.length; ++i) {
        // Given bytes repeat to fill the length, so {127} makes a constant sample; without any,
        // even positions get -128 and odd ones 127.
        data[i] = spec.data.empty() ? static_cast<int8_t>(i % 2 ? 127 : -128)
                                    : spec.data[i % spec.data.size()];
    }
    auto sample = std::make_unique<Sample>();
    sample->length = spec.length;
    sample->loopStart = spec.loopStart;
    sample->loopLength = spec.loopLength;
    sample->volume = spec.volume;
    sample->c2Speed = spec.c2Speed;
    sample->loopMode = spec.loopLength > 0 ? 1 : 0;
    sample->data = data.get();
    auto instrument = std::make_unique<Instrument>();
    instrument->sampleCount = 1;
    instrument->samples[0] = sample.get();

    // The first sample gets number 0, which is the instrument the tests' notes name.
    const auto number = static_cast<uint8_t>(module_->instrumentCount);
    module_->instruments[number] = instrument.get();
    module_->instrumentCount = static_cast<uint16_t>(number + 1);
    data_.push_back(std::move(data));
    samples_.push_back(std::move(sample));
    instruments_.push_back(std::move(instrument));
    return number;
}

void ModuleFixture::MarkRows(int channel) {
    for (int p = 0; p < MAX_PATTERNS; ++p) {
        if (module_->patterns[p] == nullptr) continue;
        for (int r = 0; r < ROWS_PER_PATTERN; ++r) {
            Cell(p, r, channel).period = static_cast<uint16_t>(MarkerPeriod(p, r));
        }
    }
}

void EngineTest::SetUp() {
    pc_ = std::make_unique<testkit::TestPc>();
    ResetProgram();
    lastError = ERR_OK;
    // Attached after the reset, so the port accesses of the reset stay out of the test's record.
    pc_->machine.bus.trace = &trace_;
}

void EngineTest::TearDown() {
    if (player.playing) StopPlaying();
    platform::EnableInterrupts();
    ResetProgram();
    pc_->machine.bus.trace = nullptr;
    pc_.reset();
}

void EngineTest::Start(ModuleFixture& fixture) {
    StartPlaying(&fixture.module());
    ASSERT_EQ(lastError, ERR_OK);
    ASSERT_EQ(player.playing, 1);
    platform::DisableInterrupts();
}

// Reads the trace recorded since the last look, then lets it go.
void EngineTest::Follow() {
    namespace gf1 = hw::gf1;
    const std::vector<testkit::RegisterWrite> writes = testkit::RegisterWrites(trace_);
    trace_.clear();
    for (const testkit::RegisterWrite& w : writes) {
        // Compared before the push, and with the last write of an earlier call too, so a doubled
        // write split over two calls still counts as one start.
        const bool repeat = !writes_.empty() && writes_.back() == w;  // a write done twice
        writes_.push_back(w);
        if (w.reg == gf1::REG_TIMER1_COUNT) timerCounts_.push_back(w.value);
        if (w.voice < 0 || w.voice >= MAX_CHANNELS) continue;
        const auto voice = static_cast<size_t>(w.voice);
        if (w.reg == gf1::REG_VOICE_CONTROL &&
            (w.value & (gf1::VOICE_STOPPED | gf1::VOICE_STOP)) == 0 && !repeat) {
            ++starts_[voice];
            startedSinceUpdate_[voice] = true;
        }
        // The pan is the last thing a voice's update writes.
        if (w.reg == gf1::REG_PAN) {
            // The pan write closes the update: its start flag is kept for LastUpdateStarted and
            // then cleared, or one start would also count for the next update.
            lastUpdateStarted_[voice] = startedSinceUpdate_[voice];
            startedSinceUpdate_[voice] = false;
        }
    }
}

uint32_t EngineTest::VoiceStarts(int voice) {
    Follow();
    return starts_[static_cast<size_t>(voice)];
}

bool EngineTest::LastUpdateStarted(int voice) {
    Follow();
    return lastUpdateStarted_[static_cast<size_t>(voice)];
}

std::vector<uint16_t> EngineTest::TimerCounts() {
    Follow();
    return timerCounts_;
}

uint16_t EngineTest::TimerCountFor(uint8_t bpm) {
    return Timer1CountRegister(TimerSettingForTempo(bpm).count);
}

const std::vector<testkit::RegisterWrite>& EngineTest::CardWrites() {
    Follow();
    return writes_;
}

// Destroys the old PC before building the next, so the fixture never holds two; the totals Follow
// has gathered are kept.
void EngineTest::NewPc(std::vector<std::string> environment) {
    pc_->machine.bus.trace = nullptr;
    pc_.reset();
    pc_ = std::make_unique<testkit::TestPc>(machine::MachineSettings{}, std::move(environment));
    pc_->machine.bus.trace = &trace_;
}

void EngineTest::StopRecording() {
    pc_->machine.bus.trace = nullptr;
    pc_->machine.SetAudioSink(nullptr);
}

std::vector<int64_t> EngineTest::Trace(int ticks, const std::function<int64_t()>& value) {
    std::vector<int64_t> trace;
    for (int i = 0; i < ticks; ++i) {
        PlayerTick();
        trace.push_back(value());
    }
    return trace;
}

void EngineTest::Ticks(int ticks) {
    for (int i = 0; i < ticks; ++i) PlayerTick();
}

std::vector<int64_t> EngineTest::DecodedRows(int ticks, int markerChannel) {
    return Trace(ticks, [this, markerChannel] { return int64_t{Ch(markerChannel).period}; });
}

// The tests find this operator because they sit in the same namespace; argument-dependent lookup
// would search only std, since both operands are std::vector.
std::vector<int64_t> operator+(std::vector<int64_t> first, const std::vector<int64_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Rows({{0, 5}, {1, 0}}, 2) gives 2005, 2005, 2100, 2100.
std::vector<int64_t> Rows(std::initializer_list<std::pair<int, int>> rows, int ticksEach) {
    std::vector<int64_t> expected;
    for (const auto& [pattern, row] : rows) {
        expected.insert(expected.end(), static_cast<size_t>(ticksEach),
                        ModuleFixture::MarkerPeriod(pattern, row));
    }
    return expected;
}

}  // namespace zirk::enginetest
