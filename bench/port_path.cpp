// The program's port accesses to the card, as the driver makes them: a sound-memory byte poked the
// way the sample upload pokes it (five accesses; on a card with nothing sounding, as at start-up,
// and with voices sounding; and through the driver's own upload code), a voice's ramp polled (a
// register select and a read; also with an interrupt request waiting at a masked line, which the
// quiet accesses no longer ask about), a note stopped on its own and the falls of a tick's notes
// side by side, a voice register written, the mix control reads that give the card time, and an
// access that passes the card's window by for another device (the interrupt controller's end of
// interrupt). Accesses per second; the card is running 14 voices, some of them sounding, as during
// a module.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "gus/card.h"
#include "gus/card_setup.h"
#include "gus/dram.h"
#include "hw/gf1.h"
#include "hw/pic.h"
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

// `active` voices (14 to 32), the first `sounding` of them playing a loop.
void StartCard(TestPc& pc, DiscardSink& sink, uint32_t active = 14, uint32_t sounding = 4) {
    pc.machine.SetAudioSink(&sink);
    Write8(gf1::REG_RESET, gf1::RESET_RUN | gf1::RESET_DAC_ENABLE);
    Write8(gf1::REG_ACTIVE_VOICES,
           static_cast<uint8_t>(gf1::ACTIVE_VOICES_FIXED_BITS | (active - 1)));
    platform::Outp(BASE + gf1::PORT_MIX_CONTROL, 0);
    for (uint8_t voice = 0; voice < sounding; ++voice) {
        platform::Outp(BASE + gf1::PORT_VOICE_SELECT, voice);
        Write16(gf1::REG_FREQUENCY, static_cast<uint16_t>(700 + 200 * (voice % 4)));
        Write16(gf1::REG_START_HIGH, 0);
        Write16(gf1::REG_END_HIGH, 0x40);
        Write16(gf1::REG_CURRENT_VOLUME, 0xE000);
        Write8(gf1::REG_VOICE_CONTROL, gf1::VOICE_LOOP);
    }
}

// The argument is how many voices sound meanwhile.
void BM_DramPoke(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    StartCard(pc, sink, 14, static_cast<uint32_t>(state.range(0)));
    uint32_t address = 0x10000;
    for (auto _ : state) {
        Write16(gf1::REG_DRAM_ADDRESS_LOW, static_cast<uint16_t>(address));
        Write8(gf1::REG_DRAM_ADDRESS_HIGH, static_cast<uint8_t>(address >> 16));
        platform::Outp(BASE + gf1::PORT_DRAM_DATA, static_cast<uint8_t>(address));
        address = 0x10000 + ((address + 1) & 0x3FFFF);
    }
    state.SetItemsProcessed(state.iterations() * 5);
    state.counters["bytes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DramPoke)->Arg(0)->Arg(4);

// The sample upload as the driver makes it: its own DramPoke over a block of sample bytes, the
// ports taken at run time from its card record as the program takes them (the loop above knows
// them as constants, which the compiler folds), on a card found and reset by the driver's probe.
void BM_DriverUpload(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    pc.machine.SetAudioSink(&sink);
    zirk::ResetGusCard();
    if (!zirk::GusProbe(BASE, 11)) {
        state.SkipWithError("the driver finds no card");
        return;
    }
    constexpr uint32_t BLOCK = 0x10000;
    std::vector<uint8_t> bytes(BLOCK);
    for (uint32_t i = 0; i < BLOCK; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        for (uint32_t i = 0; i < BLOCK; ++i) zirk::DramPoke(0x20000 + i, bytes[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BLOCK * 5);
    state.counters["bytes_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * BLOCK), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DriverUpload);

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

// The same poll while the card's timer has an interrupt request waiting at a masked line: the
// request stays in the controller the whole time.
void BM_RampPollWaitingRequest(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    StartCard(pc, sink);
    platform::Outp(hw::pic::SLAVE_DATA, 0xFF);
    Write8(gf1::REG_RESET, gf1::RESET_RUN | gf1::RESET_DAC_ENABLE | gf1::RESET_IRQ_ENABLE);
    platform::Outp(BASE + gf1::PORT_MIX_CONTROL, gf1::MIX_LATCHES_ENABLE);
    Write8(gf1::REG_TIMER1_COUNT, 0xFF);
    Write8(gf1::REG_TIMER_CONTROL, gf1::TIMER1_IRQ_ENABLE);
    platform::Outp(BASE + gf1::PORT_TIMER_CONTROL, gf1::TIMER_INDEX_CONTROL);
    platform::Outp(BASE + gf1::PORT_TIMER_DATA, gf1::TIMER_DATA_START_TIMER1);
    while (pc.machine.pic.request[1] == 0) {
        benchmark::DoNotOptimize(platform::Inp(BASE + gf1::PORT_MIX_CONTROL));
    }
    platform::Outp(BASE + gf1::PORT_VOICE_SELECT, 2);
    for (auto _ : state) {
        platform::Outp(BASE + gf1::PORT_REGISTER_SELECT, gf1::REG_RAMP_CONTROL + gf1::READ_OFFSET);
        benchmark::DoNotOptimize(platform::Inp(BASE + gf1::PORT_DATA_HIGH));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RampPollWaitingRequest);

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

bool Stopped(uint8_t control) {
    return (control & (gf1::VOICE_STOPPED | gf1::VOICE_STOP)) != 0;
}

// The falls of a tick's new notes side by side, as the driver waits for them: every voice's ramp
// down started, then voice after voice selected and its voice and ramp control polled until each
// has ended (one access to select, four to poll). The argument is how many voices fall, all of
// them sounding, on a card with at least 14 active.
void BM_SideBySideFalls(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    const auto voices = static_cast<uint32_t>(state.range(0));
    StartCard(pc, sink, std::max(voices, uint32_t{14}), voices);
    int64_t accesses = 0;
    for (auto _ : state) {
        for (uint32_t v = 0; v < voices; ++v) {
            platform::Outp(BASE + gf1::PORT_VOICE_SELECT, static_cast<uint8_t>(v));
            Write16(gf1::REG_CURRENT_VOLUME, 0xF000);
            Write8(gf1::REG_RAMP_START, 0x10);
            Write8(gf1::REG_RAMP_RATE, 0x3F);
            Write8(gf1::REG_RAMP_CONTROL, gf1::RAMP_DECREASING);
        }
        accesses += 9 * voices;
        for (uint32_t falling = voices >= 32 ? ~0u : (1u << voices) - 1; falling != 0;) {
            for (uint32_t rest = falling; rest != 0; rest &= rest - 1) {
                const auto v = static_cast<uint8_t>(std::countr_zero(rest));
                platform::Outp(BASE + gf1::PORT_VOICE_SELECT, v);
                platform::Outp(BASE + gf1::PORT_REGISTER_SELECT,
                               gf1::REG_VOICE_CONTROL + gf1::READ_OFFSET);
                bool done = Stopped(platform::Inp(BASE + gf1::PORT_DATA_HIGH));
                accesses += 3;
                if (!done) {
                    platform::Outp(BASE + gf1::PORT_REGISTER_SELECT,
                                   gf1::REG_RAMP_CONTROL + gf1::READ_OFFSET);
                    done = Stopped(platform::Inp(BASE + gf1::PORT_DATA_HIGH));
                    accesses += 2;
                }
                if (done) falling &= ~(1u << v);
            }
        }
    }
    state.SetItemsProcessed(accesses);
}
BENCHMARK(BM_SideBySideFalls)->Arg(4)->Arg(14)->Arg(32);

// A voice register written as a tick's update writes one: select, then a 16-bit frequency.
void BM_VoiceWrite(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    StartCard(pc, sink);
    platform::Outp(BASE + gf1::PORT_VOICE_SELECT, 2);
    uint16_t fc = 700;
    for (auto _ : state) {
        Write16(gf1::REG_FREQUENCY, fc);
        fc = static_cast<uint16_t>(700 + ((fc + 2) & 0x3FE));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_VoiceWrite);

// The interrupt controller's end of interrupt: a port the card's window passes on to the bus's
// table of devices.
void BM_OtherDeviceWrite(benchmark::State& state) {
    TestPc pc;
    DiscardSink sink;
    StartCard(pc, sink);
    for (auto _ : state) platform::Outp(hw::pic::MASTER_COMMAND, hw::pic::NONSPECIFIC_EOI);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OtherDeviceWrite);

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
