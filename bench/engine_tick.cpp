// PlayerTick on a 32-channel module where every channel runs a busy effect: the work the card's
// interrupt does per tick, the driver's voice updates on the emulated card included.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "driver/zirk_main.h"
#include "engine/engine.h"
#include "engine/player.h"
#include "platform/ports.h"
#include "support/test_pc.h"

namespace zirk {
namespace {

constexpr int CHANNELS = 32;
constexpr uint32_t SAMPLE_BYTES = 16384;

struct BusySong {
    Module module{};
    std::vector<PatternCell> cells =
        std::vector<PatternCell>(ROWS_PER_PATTERN * CHANNELS, EMPTY_CELL);
    std::array<int8_t, SAMPLE_BYTES> pcm{};
    Sample sample{};
    Instrument instrument{};

    BusySong() {
        for (uint32_t i = 0; i < SAMPLE_BYTES; ++i) pcm[i] = static_cast<int8_t>((i * 37) & 0xFF);
        sample.length = SAMPLE_BYTES;
        sample.loopStart = 1024;
        sample.loopLength = SAMPLE_BYTES - 1024;
        sample.volume = 48;
        sample.c2Speed = 8363;
        sample.loopMode = 1;
        sample.data = pcm.data();
        instrument.sampleCount = 1;
        instrument.samples[0] = &sample;

        module.channelCount = CHANNELS;
        module.rowStride = CHANNELS;
        module.instrumentCount = 1;
        module.instruments[0] = &instrument;
        module.orderCount = 1;
        module.patterns[0] = cells.data();
        module.patternRows[0] = ROWS_PER_PATTERN;
        module.initialSpeed = 6;
        module.initialTempo = 125;
        module.globalVolume = 64;
        module.amigaLimits = 1;

        // Every channel keeps a pitch or volume effect running; notes come every fourth row.
        constexpr std::array<std::pair<uint8_t, uint8_t>, 8> effects = {
            {{FX_ARPEGGIO, 0x47},
             {FX_VIBRATO, 0x8F},
             {FX_TREMOLO, 0x6A},
             {FX_SLIDE_NOTE_VOLUME, 0x21},
             {FX_VIBRATO_VOLUME, 0x12},
             {FX_RETRIG_VOLUME, 0x92},
             {FX_TREMOR, 0x21},
             {FX_FINE_VIBRATO, 0x44}}};
        for (int row = 0; row < ROWS_PER_PATTERN; ++row) {
            for (int c = 0; c < CHANNELS; ++c) {
                PatternCell& cell = cells[static_cast<size_t>(row * CHANNELS + c)];
                const auto& [effect, param] = effects[static_cast<size_t>((row + c) % 8)];
                cell.effect = effect;
                cell.param = param;
                if (row % 4 == c % 4) {
                    cell.period = static_cast<uint16_t>(856 + 16 * c);
                    cell.instrument = 0;
                }
                if (effect == FX_SLIDE_NOTE_VOLUME)
                    cell.period = static_cast<uint16_t>(1712 - 8 * c);
            }
        }
        // Loop the pattern forever so the benchmark never meets the end of the song.
        cells[63 * CHANNELS].effect = FX_POSITION_JUMP;
        cells[63 * CHANNELS].param = 0;
    }
};

void BM_PlayerTick32Channels(benchmark::State& state) {
    auto song = std::make_unique<BusySong>();
    testkit::TestPc pc;
    ResetProgram();
    StartPlaying(&song->module);
    if (!player.playing) {
        state.SkipWithError("the card did not start");
        return;
    }
    // The ticks come from the loop alone, not from the card's timer as well.
    platform::DisableInterrupts();
    for (auto _ : state) {
        PlayerTick();
        benchmark::DoNotOptimize(player.channels[0]->frequency);
    }
    state.SetItemsProcessed(state.iterations());
    platform::EnableInterrupts();
    StopPlaying();
    ResetProgram();
}
BENCHMARK(BM_PlayerTick32Channels);

}  // namespace
}  // namespace zirk
