// The GF1 mix: voice-frames per second with every active voice sounding, and with most of them
// stopped, which should cost about as little as the few that sound. And the host's conversion of
// the card's rate above 14 voices to 44100 Hz: output frames per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/rate_converter.h"
#include "hw/gf1.h"
#include "machine/gf1_mixer.h"
#include "machine/gf1_test_card.h"

namespace {

using gf1test::TestCard;
namespace reg = hw::gf1;

// Throws frames away, as a null device would.
class DiscardSink : public machine::AudioSink {
  public:
    void Write(std::span<const int16_t> interleaved, uint32_t) override {
        benchmark::DoNotOptimize(interleaved.data());
    }
};

constexpr uint32_t SAMPLE = 0x1000;
constexpr uint32_t SAMPLE_LENGTH = 4096;

// `active` voices at the card's rate, the first `sounding` of them looping a sample at assorted
// pitches, pans and volumes (every other one 16-bit), the rest stopped. A `loopLength` of 0 loops
// most of the sample; a short one (in samples) loops as chip-style modules do.
void SetUpCard(TestCard& card, uint32_t active, uint32_t sounding, uint32_t loopLength = 0) {
    card.Start(active);
    for (uint32_t i = 0; i <= 2 * SAMPLE_LENGTH; ++i) {
        const double s = std::sin(2 * std::numbers::pi * i / 97.0);
        card.Poke(SAMPLE + i, static_cast<uint8_t>(static_cast<int8_t>(std::lround(90 * s))));
    }
    for (uint32_t v = 0; v < sounding; ++v) {
        const bool wide = v % 2 == 1;
        const uint32_t start = wide ? gf1test::WideAddress(SAMPLE) : SAMPLE;
        card.Play(
            {.voice = static_cast<uint8_t>(v),
             .mode = static_cast<uint8_t>(reg::VOICE_LOOP | (wide ? reg::VOICE_16BIT : 0) |
                                          (v % 3 == 0 ? reg::VOICE_BIDIRECTIONAL : 0)),
             .fc = static_cast<uint16_t>(300 + 97 * v),
             .position = start,
             .loopStart = loopLength == 0 ? start + 100 : start + 100 + 7 * v,
             .end = loopLength == 0 ? start + SAMPLE_LENGTH - 1 : start + 100 + 7 * v + loopLength,
             .volume = static_cast<uint16_t>(0xE000 + 0x100 * v),
             .pan = static_cast<uint8_t>(v % 16)});
    }
}

// `active` voices, every one looping `loopLength` bytes of its own 8-bit sample forward, with the
// fix-up byte after the end repeating the loop's first byte, as the driver uploads chip-style
// samples; assorted pitches (about 0.3 to 2 samples a frame), pans and volumes.
void SetUpChipLoops(TestCard& card, uint32_t active, uint32_t loopLength) {
    card.Start(active);
    for (uint32_t v = 0; v < active; ++v) {
        const uint32_t start = SAMPLE + v * 256;
        for (uint32_t i = 0; i < loopLength; ++i) {
            const double s = std::sin(2 * std::numbers::pi * i / loopLength + v);
            card.Poke(start + i, static_cast<uint8_t>(static_cast<int8_t>(std::lround(90 * s))));
        }
        card.Poke(start + loopLength, card.Peek(start));
        card.Play({.voice = static_cast<uint8_t>(v),
                   .mode = reg::VOICE_LOOP,
                   .fc = static_cast<uint16_t>(300 + 61 * v),
                   .position = start,
                   .loopStart = start,
                   .end = start + loopLength,
                   .volume = static_cast<uint16_t>(0xE000 + 0x100 * v),
                   .pan = static_cast<uint8_t>(v % 16)});
    }
}

// `active` 8-bit voices looping most of the sample forward at about `fc` (each a little apart),
// assorted pans and volumes: a module's voices, whose steps decide how many frames a window of
// sample bytes serves (fc below 228: 64 frames, below 464: 32, below 956: 16).
void SetUpEightBit(TestCard& card, uint32_t active, uint16_t fc) {
    card.Start(active);
    for (uint32_t i = 0; i <= 2 * SAMPLE_LENGTH; ++i) {
        const double s = std::sin(2 * std::numbers::pi * i / 97.0);
        card.Poke(SAMPLE + i, static_cast<uint8_t>(static_cast<int8_t>(std::lround(90 * s))));
    }
    for (uint32_t v = 0; v < active; ++v) {
        card.Play({.voice = static_cast<uint8_t>(v),
                   .mode = reg::VOICE_LOOP,
                   .fc = static_cast<uint16_t>(fc + v),
                   .position = SAMPLE,
                   .loopStart = SAMPLE + 100,
                   .end = SAMPLE + SAMPLE_LENGTH - 1,
                   .volume = static_cast<uint16_t>(0xE000 + 0x100 * v),
                   .pan = static_cast<uint8_t>(1 + v % 14)});
    }
}

template <typename SetUp>
void MixCard(benchmark::State& state, uint32_t sounding, SetUp setUp) {
    TestCard card;
    DiscardSink sink;
    card.gf1.SetAudioSink(&sink);
    setUp(card);
    const machine::Nanoseconds tick = 20 * machine::NS_PER_MS;  // one engine tick
    int64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = card.clock.now * uint64_t{card.gf1.OutputRate()} / 1'000'000'000;
        card.Advance(tick);
        card.gf1.CatchUp();
        frames += static_cast<int64_t>(
            card.clock.now * uint64_t{card.gf1.OutputRate()} / 1'000'000'000 - before);
    }
    state.counters["voice_frames/s"] =
        benchmark::Counter(static_cast<double>(frames * sounding), benchmark::Counter::kIsRate);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void Mix(benchmark::State& state, uint32_t active, uint32_t sounding, uint32_t loopLength = 0) {
    MixCard(state, sounding,
            [&](TestCard& card) { SetUpCard(card, active, sounding, loopLength); });
}

void BM_Mix14Voices(benchmark::State& state) {
    Mix(state, 14, 14);
}
// 14 sounding 8-bit voices at about fc state.range(0), as modules play their 8-bit samples.
void BM_Mix14EightBitVoices(benchmark::State& state) {
    MixCard(state, 14, [&](TestCard& card) {
        SetUpEightBit(card, 14, static_cast<uint16_t>(state.range(0)));
    });
}
// The same on SSE2 alone, as on a processor without AVX2.
void BM_Mix14VoicesSse2(benchmark::State& state) {
    const machine::gf1::MixIsa before = machine::gf1::ActiveMixIsa();
    machine::gf1::UseMixIsa(machine::gf1::MixIsa::Sse2);
    Mix(state, 14, 14);
    machine::gf1::UseMixIsa(before);
}
void BM_Mix32Voices(benchmark::State& state) {
    Mix(state, 32, 32);
}
// Loops of state.range(0) samples (12 to 32 bytes in chip-style modules): the voices cross their
// loop ends every few frames, so the mix is many short runs.
void BM_Mix14VoicesShortLoops(benchmark::State& state) {
    Mix(state, 14, 14, static_cast<uint32_t>(state.range(0)));
}
// Driver-style short loops (state.range(0) bytes, fix-up byte written): long stretches of many
// loop passes each, at 14 voices (44100 Hz) and 32 (19293 Hz).
void BM_Mix14VoicesChipLoops(benchmark::State& state) {
    MixCard(state, 14, [&](TestCard& card) {
        SetUpChipLoops(card, 14, static_cast<uint32_t>(state.range(0)));
    });
}
void BM_Mix32VoicesChipLoops(benchmark::State& state) {
    MixCard(state, 32, [&](TestCard& card) {
        SetUpChipLoops(card, 32, static_cast<uint32_t>(state.range(0)));
    });
}
void BM_Mix32VoicesFourSounding(benchmark::State& state) {
    Mix(state, 32, 4);
}
void BM_Mix14VoicesFourSounding(benchmark::State& state) {
    Mix(state, 14, 4);
}

// Every voice retuned and re-volumed each tick, as the driver does.
void BM_Mix14VoicesWithRamps(benchmark::State& state) {
    TestCard card;
    DiscardSink sink;
    card.gf1.SetAudioSink(&sink);
    SetUpCard(card, 14, 14);
    int64_t ticks = 0;
    for (auto _ : state) {
        for (uint8_t v = 0; v < 14; ++v) {
            card.SelectVoice(v);
            card.Write16(reg::REG_FREQUENCY, static_cast<uint16_t>(300 + 97 * v + (ticks & 63)));
            card.Write8(reg::REG_RAMP_RATE, 0x3F);
            card.Write8(reg::REG_RAMP_START, 0xC0);
            card.Write8(reg::REG_RAMP_END, 0xF0);
            card.Write8(reg::REG_RAMP_CONTROL, ticks % 2 ? reg::RAMP_DECREASING : 0);
        }
        card.Advance(20 * machine::NS_PER_MS);
        card.gf1.CatchUp();
        ++ticks;
    }
    state.counters["voice_frames/s"] =
        benchmark::Counter(static_cast<double>(ticks * 882 * 14), benchmark::Counter::kIsRate);
}

// A driver waiting for a ramp polls one voice's ramp control a microsecond apart while all 32
// sound: each poll is a catch-up, and the card should not make every voice pay for it.
void BM_PollOneVoiceWhile32Sound(benchmark::State& state) {
    TestCard card;
    DiscardSink sink;
    card.gf1.SetAudioSink(&sink);
    SetUpCard(card, 32, 32);
    card.SelectVoice(5);
    int64_t polls = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            benchmark::DoNotOptimize(card.Read8(reg::REG_RAMP_CONTROL + reg::READ_OFFSET));
            card.Advance(machine::PORT_READ_COST);
        }
        polls += 1000;
    }
    card.gf1.CatchUp();
    state.counters["polls/s"] =
        benchmark::Counter(static_cast<double>(polls), benchmark::Counter::kIsRate);
}

// One second of a busy mix at the card's rate for `voices` voices (the argument) converted to
// 44100 Hz, in blocks as the card hands them over, on AVX2 (where the processor has it) or on
// SSE2 alone, by one converter as a render uses one for each run at a rate.
void ConvertCardRate(benchmark::State& state, bool avx2) {
    if (!host::RateConverter::UseAvx2(avx2)) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    const auto cardRate = static_cast<uint32_t>(hw::gf1::OUTPUT_RATE_NUMERATOR / state.range(0));
    constexpr size_t BLOCK = 1024;
    std::vector<int16_t> input(2 * size_t{cardRate});
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<int16_t>(
            std::lround(12000 * std::sin(0.031 * i) + 9000 * std::sin(0.17 * i)));
    }
    std::vector<int16_t> out;
    out.reserve(2 * 44100 + 64);
    size_t frames = 0;
    host::RateConverter converter(cardRate, 44100);
    for (auto _ : state) {
        out.clear();
        for (size_t at = 0; at < cardRate; at += BLOCK) {
            converter.Process(input.data() + 2 * at, std::min(BLOCK, cardRate - at), out);
        }
        benchmark::DoNotOptimize(out.data());
        frames += out.size() / 2;
    }
    host::RateConverter::UseAvx2(true);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_ConvertCardRate(benchmark::State& state) {
    ConvertCardRate(state, true);
}
void BM_ConvertCardRateSse2(benchmark::State& state) {
    ConvertCardRate(state, false);
}

BENCHMARK(BM_Mix14Voices);
BENCHMARK(BM_Mix14VoicesSse2);
BENCHMARK(BM_Mix14EightBitVoices)->ArgName("fc")->Arg(150)->Arg(400)->Arg(800)->Arg(1500);
BENCHMARK(BM_Mix32Voices);
BENCHMARK(BM_Mix14VoicesShortLoops)->ArgName("loop")->Arg(12)->Arg(32)->Arg(128);
BENCHMARK(BM_Mix14VoicesChipLoops)->ArgName("loop")->Arg(12)->Arg(32)->Arg(128)->Arg(1024);
BENCHMARK(BM_Mix32VoicesChipLoops)->ArgName("loop")->Arg(12)->Arg(32)->Arg(128);
BENCHMARK(BM_Mix32VoicesFourSounding);
BENCHMARK(BM_Mix14VoicesFourSounding);
BENCHMARK(BM_Mix14VoicesWithRamps);
BENCHMARK(BM_PollOneVoiceWhile32Sound);
// 16 voices, and 28 and 32, whose conversions use filters a multiple of 4 KB apart in a table
// without gaps.
BENCHMARK(BM_ConvertCardRate)->ArgName("voices")->Arg(16)->Arg(28)->Arg(32);
BENCHMARK(BM_ConvertCardRateSse2)->ArgName("voices")->Arg(16)->Arg(32);

}  // namespace
