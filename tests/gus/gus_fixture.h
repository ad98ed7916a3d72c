// What the driver tests share: an emulated PC with a port trace, a module built in memory and
// handed to the Player the way StartPlaying hands it, and what the trace shows of the card.
#pragma once

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "gus/card.h"
#include "machine/io_bus.h"
#include "module/model.h"
#include "support/card_trace.h"
#include "support/test_pc.h"

namespace zirk::gustest {

inline constexpr uint16_t BASE = 0x220;

inline machine::MachineSettings CardOf(uint32_t kilobytes, uint16_t port = BASE, uint8_t irq = 11) {
    machine::MachineSettings settings;
    settings.card = {port, irq, kilobytes};
    return settings;
}

// A TestPc whose bus records every access once `Record` is called.
struct TracedPc {
    explicit TracedPc(const machine::MachineSettings& settings = CardOf(1024),
                      std::vector<std::string> environment = {testkit::DEFAULT_ULTRASND})
        : pc(settings, std::move(environment)) {
        ResetGusCard();
    }
    ~TracedPc() { pc.machine.bus.trace = nullptr; }
    void Record() {
        trace.clear();
        pc.machine.bus.trace = &trace;
    }
    void StopRecording() { pc.machine.bus.trace = nullptr; }

    testkit::TestPc pc;
    std::vector<machine::PortAccess> trace;
};

struct SampleData {
    std::vector<int8_t> data;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    uint8_t loopMode = 0;
};

// A ramp of distinct bytes, so that copies and fix-ups can be told apart.
inline std::vector<int8_t> Ramp(uint32_t length, int first = 1) {
    std::vector<int8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<int8_t>(first + i * 7);
    return data;
}

// A module of `channels` channels whose instruments are the given samples (none = empty slot),
// attached to the Player with one Channel per channel, as StartPlaying leaves it.
class ModuleFixture {
  public:
    explicit ModuleFixture(uint16_t channels, uint16_t tempo = 125)
        : module_(std::make_unique<Module>()) {
        module_->channelCount = channels;
        module_->initialTempo = tempo;
        for (uint16_t i = 0; i < channels && i < MAX_CHANNELS; ++i) {
            module_->channelPan[i] = static_cast<uint8_t>((i % 2) != 0 ? 0xC0 : 0x30);
        }
    }
    ~ModuleFixture() { Detach(); }

    void AddEmptyInstrument() { AddInstrumentRecord(nullptr); }
    void AddSample(const SampleData& sample) {
        data_.push_back(sample.data);
        Sample& s = samples_.emplace_back();
        s.length = static_cast<uint32_t>(sample.data.size());
        s.loopStart = sample.loopStart;
        s.loopLength = sample.loopLength;
        s.loopMode = sample.loopMode;
        s.volume = 64;
        s.c2Speed = 8363;
        s.data = data_.back().data();
        AddInstrumentRecord(&s);
    }

    void Attach() {
        ResetPlayer();
        player.module = module_.get();
        player.channelCount = module_->channelCount;
        player.tempo = module_->initialTempo;
        for (uint16_t i = 0; i < module_->channelCount && i < MAX_CHANNELS; ++i) {
            channels_[i] = Channel{};
            channels_[i].instrument = NO_INSTRUMENT;
            channels_[i].pan = module_->channelPan[i];
            player.channels[i] = &channels_[i];
        }
    }
    // The channels belong to the fixture, not to the Player: take them back before it resets.
    void Detach() {
        for (Channel*& channel : player.channels) channel = nullptr;
        ResetPlayer();
    }

    Module& module() { return *module_; }
    Channel& channel(int i) { return channels_[i]; }

  private:
    void AddInstrumentRecord(Sample* sample) {
        Instrument& ins = instruments_.emplace_back();
        ins.sampleCount = sample != nullptr ? 1 : 0;
        ins.samples[0] = sample;
        module_->instruments[module_->instrumentCount++] = &ins;
    }

    std::unique_ptr<Module> module_;
    std::deque<Instrument> instruments_;
    std::deque<Sample> samples_;
    std::deque<std::vector<int8_t>> data_;
    std::array<Channel, MAX_CHANNELS> channels_{};
};

using testkit::RegisterWrite;
using testkit::RegisterWrites;
using testkit::WritesTo;

// Plain port writes (and their values) to one port, in order.
inline std::vector<uint16_t> PortWrites(const std::vector<machine::PortAccess>& trace,
                                        uint16_t port) {
    std::vector<uint16_t> values;
    for (const machine::PortAccess& a : trace) {
        if ((a.kind == machine::PortAccess::WRITE8 || a.kind == machine::PortAccess::WRITE16) &&
            a.port == port) {
            values.push_back(a.value);
        }
    }
    return values;
}

inline bool TouchesCard(const std::vector<machine::PortAccess>& trace, uint16_t base = BASE) {
    for (const machine::PortAccess& a : trace) {
        if (a.port >= base && a.port < base + 0x110) return true;
    }
    return false;
}

}  // namespace zirk::gustest
