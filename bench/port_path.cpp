// The program's port accesses to the card, as the driver makes them: a sound-memory byte poked the
// way the sample upload pokes it (five accesses), a voice's ramp polled (a register select and a
// read), and the mix control reads that give the card time. Accesses per second; the card is
// running 14 voices, some of them sounding, as during a module.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "hw/gf1.h"
#include "machine/audio_sink.h"
#include "platform/ports.h"
#include "support/test_pc.h"

namespace {

namespace gf1 = hw::gf1;
using zirk::testkit::TestPc;

constexpr uint16_t BASE = 0x220;

class DiscardSink : public machine::AudioSink {
  public:
    void Write(std::span<const int16_t> interleaved, uint32_t) override {
        benchmark::DoNotOptimize(interleaved.data());
    }
};

void Write8(uint8_t reg, uint8_t value) {
    platform::Outp(BASE + gf1::PORT_REGISTER_SELECT, reg);
    platform::Outp(BASE + gf1::PORT_DATA_HIGH, value);
}
void Write16(uint8_t reg, uint16_t value) {
    platform::Outp(BASE + gf1::PORT_REGISTER_SELECT, reg);
    platform::Outpw(BASE + gf1::PORT_DATA_LOW, value);
}

void StartCard(TestPc& pc, DiscardSink& sink) {
    pc.machine.SetAudioSink(&sink);
    Write8(gf1::REG_RESET, gf1::RESET_RUN | gf1::RESET_DAC_ENABLE);
    Write8(gf1::REG_ACTIVE_VOICES, gf1::ACTIVE_VOICES_FIXED_BITS | 13);
    platform::Outp(BASE + gf1::PORT_MIX_CONTROL, 0);
    for (uint8_t voice = 0; voice < 4; ++voice) {
        platform::Outp(BASE + gf1::PORT_VOICE_SELECT, voice);
        Write16(gf1::REG_FREQUENCY, static_cast<uint16_t>(700 + 200 * voice));
        Write16(gf1::REG_START_HIGH, 0);
        Write16(gf1::REG_END_HIGH, 0x40);
        Write16(gf1::REG_CURRENT_VOLUME, 0xE000);
        Write8(gf1::REG_VOICE_CONTROL, gf1::VOICE_LOOP);
    }
}

void BM_DramPoke(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    StartCard(pc, sink);
    uint32_t address = 0x10000;
    for (auto _ : state) {
        Write16(gf1::REG_DRAM_ADDRESS_LOW, static_cast<uint16_t>(address));
        Write8(gf1::REG_DRAM_ADDRESS_HIGH, static_cast<uint8_t>(address >> 16));
        platform::Outp(BASE + gf1::PORT_DRAM_DATA, static_cast<uint8_t>(address));
        address = 0x10000 + ((address + 1) & 0x3FFFF);
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_DramPoke);

void BM_RampPoll(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    StartCard(pc, sink);
    platform::Outp(BASE + gf1::PORT_VOICE_SELECT, 2);
    for (auto _ : state) {
        platform::Outp(BASE + gf1::PORT_REGISTER_SELECT, gf1::REG_RAMP_CONTROL + gf1::READ_OFFSET);
        benchmark::DoNotOptimize(platform::Inp(BASE + gf1::PORT_DATA_HIGH));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RampPoll);

// A note stopped the way the driver stops one before it restarts the voice: the volume ramped
// down at the fastest rate and voice and ramp control polled until the ramp ends (some 60 frames,
// 1300 polls). Accesses per second, the writes that start each ramp among them.
void BM_NoteStop(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    StartCard(pc, sink);
    platform::Outp(BASE + gf1::PORT_VOICE_SELECT, 1);
    int64_t accesses = 0;
    for (auto _ : state) {
        Write16(gf1::REG_CURRENT_VOLUME, 0xF000);
        Write8(gf1::REG_RAMP_START, 0x10);
        Write8(gf1::REG_RAMP_RATE, 0x3F);
        Write8(gf1::REG_RAMP_CONTROL, gf1::RAMP_DECREASING);
        accesses += 8;
        for (;;) {
            accesses += 4;
            platform::Outp(BASE + gf1::PORT_REGISTER_SELECT,
                           gf1::REG_VOICE_CONTROL + gf1::READ_OFFSET);
            if (platform::Inp(BASE + gf1::PORT_DATA_HIGH) & gf1::VOICE_STOPPED) break;
            platform::Outp(BASE + gf1::PORT_REGISTER_SELECT,
                           gf1::REG_RAMP_CONTROL + gf1::READ_OFFSET);
            if (platform::Inp(BASE + gf1::PORT_DATA_HIGH) & gf1::RAMP_STOPPED) break;
        }
    }
    state.SetItemsProcessed(accesses);
}
BENCHMARK(BM_NoteStop);

void BM_DelayRead(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    StartCard(pc, sink);
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::Inp(BASE + gf1::PORT_MIX_CONTROL));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelayRead);

}  // namespace
