// The mix has a vector path for each instruction set (SSE2, and AVX2 where the processor has it)
// and frame-by-frame code for short runs and runs that wrap; the drain of the sums has one per
// instruction set too. Whichever serves a run, a voice must
// add exactly the samples of the plain interpolation, frame by frame, and touch nothing past the
// run: swept here over steps below, at and above the ones the AVX2 windows serve, both
// directions, 8 and 16 bits, one side, the other or both, run lengths around every block size,
// and runs placed against the top of memory, zero and the 16-bit half banks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hw/gf1.h"
#include "machine/gf1_mixer.h"
#include "machine/gf1_voice.h"
#include "machine/gf1_volume.h"

namespace machine::gf1 {
namespace {

namespace reg = hw::gf1;

std::vector<uint8_t> NoiseMemory() {
    std::vector<uint8_t> memory(reg::DRAM_MAX_BYTES);
    uint32_t x = 987654321;
    for (uint8_t& byte : memory) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    return memory;
}

// The sample a voice outputs at `position`, worked out from the card's addressing: 8-bit voices
// read bytes a and a + 1 (wrapping at 1 MB); a 16-bit voice's samples a and a + 1 lie at byte
// 2a within a's 256 KB bank (wrapping inside it), low byte first.
int32_t PlainSample(const std::vector<uint8_t>& memory, uint32_t position, bool wide) {
    const uint32_t address = (position >> 9) & 0xFFFFF;
    const int32_t fraction = static_cast<int32_t>(position & 0x1FF);
    if (wide) {
        const auto word = [&](uint32_t k) {
            const uint32_t byte = (address & 0xC0000) | (((address + k) * 2) & 0x3FFFF);
            return static_cast<int32_t>(static_cast<int16_t>(memory[byte] | memory[byte + 1] << 8));
        };
        const int32_t s0 = word(0);
        return s0 + (((word(1) - s0) * fraction) >> 9);
    }
    const int32_t s0 = static_cast<int8_t>(memory[address]);
    const int32_t s1 = static_cast<int8_t>(memory[(address + 1) & 0xFFFFF]);
    return s0 * 256 + (((s1 - s0) * fraction) >> 1);
}

// Where a run lies: its first frame, or its last one, at `address` and `fraction`.
struct Placement {
    const char* name;
    uint32_t address;
    uint32_t fraction;
    bool endsThere;
    bool wideOnly;
};

constexpr std::array PLACEMENTS = {
    Placement{"inside", 0x40123, 0x155, false, false},
    Placement{"on a whole sample", 0x2000, 0, false, false},
    Placement{"top fraction", 0x7FFF0, 0x1FF, false, false},
    Placement{"ending 16 short of the top", 0xFFFEF, 0x1C0, true, false},
    Placement{"ending 8 short of the top", 0xFFFF7, 0x040, true, false},
    Placement{"ending on the last pair", 0xFFFFE, 0x1FF, true, false},
    Placement{"across the top", 0xFFFF0, 0x100, false, false},
    Placement{"ending near zero", 0x5, 0x080, true, false},
    Placement{"ending at a half bank", 0x1FFF0, 0x1FF, true, true},
    Placement{"across a half bank", 0x1FFF8, 0, false, true},
    Placement{"ending at a bank", 0x3FFFE, 0x1FF, true, true},
    Placement{"ending past a bank", 0x60003, 0x040, true, true},
};

// fc: the position moves fc / 2 (in 1/512 samples) a frame.
constexpr std::array<uint16_t, 23> FCS = {2,    100,  226,  228,  462,  464,  513,   955,
                                          957,  1023, 1024, 1025, 2047, 2048, 2049,  2050,
                                          2051, 3000, 4097, 4779, 4781, 6000, 0xFFFF};
constexpr std::array<uint32_t, 20> LENGTHS = {1,  2,  7,  8,  9,  15, 16,  17,  24,  31,
                                              32, 33, 48, 63, 64, 65, 100, 129, 257, 300};
struct Gains {
    uint8_t pan;
    uint16_t volume;
};
constexpr std::array<Gains, 5> GAINS = {
    Gains{0, 0xF00},   // left only
    Gains{15, 0xE80},  // right only
    Gains{7, 0xFFF},   // both, the loudest
    Gains{4, 0x9C3},   // both, quiet
    Gains{9, 0},       // neither: the voice only moves on
};

struct RunCase {
    bool wide;
    bool backward;
    Placement place;
    uint16_t fc;
    uint32_t frames;
    Gains gains;

    uint32_t Step() const { return fc >> 1; }
    // Backward runs end low, forward ones high.
    uint32_t Start() const {
        const uint32_t at = (place.address << 9) | place.fraction;
        if (!place.endsThere) return at;
        const uint32_t span = Step() * (frames - 1);
        return (backward ? at + span : at - span) & POSITION_MASK;
    }
    std::string Describe() const {
        return std::string(wide ? "16-bit " : "8-bit ") + (backward ? "backward, " : "forward, ") +
               place.name + ", fc " + std::to_string(fc) + ", " + std::to_string(frames) +
               " frames, pan " + std::to_string(gains.pan) + ", volume " +
               std::to_string(gains.volume);
    }
};

std::vector<RunCase> AllCases() {
    std::vector<RunCase> cases;
    for (const bool wide : {false, true}) {
        for (const bool backward : {false, true}) {
            for (const Placement& place : PLACEMENTS) {
                if (place.wideOnly && !wide) continue;
                for (const uint16_t fc : FCS) {
                    for (const uint32_t frames : LENGTHS) {
                        for (const Gains& gains : GAINS) {
                            cases.push_back({wide, backward, place, fc, frames, gains});
                        }
                    }
                }
            }
        }
    }
    return cases;
}

constexpr uint32_t GUARD = 24;          // frames past the run that must stay as they were
constexpr int32_t UNTOUCHED = 0x5A5A5;  // and their value

// What the sums hold before the run: anything, so that a store in place of an add shows.
int32_t LeftBefore(uint32_t i) {
    return static_cast<int32_t>(i * 37) - 5000;
}
int32_t RightBefore(uint32_t i) {
    return 7000 - static_cast<int32_t>(i * 53);
}

void ExpectPlainMix(const std::vector<uint8_t>& memory, const RunCase& c) {
    Voice voice;
    voice.control = static_cast<uint8_t>((c.wide ? reg::VOICE_16BIT : 0) |
                                         (c.backward ? reg::VOICE_BACKWARD : 0));
    // No loop, rollover on, and already past start and end: the run meets no boundary.
    voice.rampControl = STOPPED_BITS | reg::RAMP_ROLLOVER;
    voice.start = c.backward ? 0xFFFFFFFFu : 0;
    voice.end = 0;
    voice.frequency = c.fc;
    voice.position = c.Start();
    voice.volume = c.gains.volume;
    voice.pan = c.gains.pan;

    std::vector<int32_t> left(c.frames + GUARD, UNTOUCHED);
    std::vector<int32_t> right(c.frames + GUARD, UNTOUCHED);
    for (uint32_t i = 0; i < c.frames; ++i) {
        left[i] = LeftBefore(i);
        right[i] = RightBefore(i);
    }
    ASSERT_EQ(RunVoice(voice, memory.data(), c.frames, left.data(), right.data()), 0);

    const int32_t gainLeft = VoiceGain(c.gains.volume, PAN_LEFT[c.gains.pan]);
    const int32_t gainRight = VoiceGain(c.gains.volume, PAN_RIGHT[c.gains.pan]);
    uint32_t position = c.Start();
    for (uint32_t i = 0; i < c.frames; ++i) {
        const int32_t sample = PlainSample(memory, position, c.wide);
        ASSERT_EQ(left[i], LeftBefore(i) + ((sample * gainLeft) >> 16)) << "frame " << i;
        ASSERT_EQ(right[i], RightBefore(i) + ((sample * gainRight) >> 16)) << "frame " << i;
        position = c.backward ? position - c.Step() : position + c.Step();
    }
    for (uint32_t i = c.frames; i < c.frames + GUARD; ++i) {
        ASSERT_EQ(left[i], UNTOUCHED) << "frame " << i;
        ASSERT_EQ(right[i], UNTOUCHED) << "frame " << i;
    }
    ASSERT_EQ(voice.position, position & POSITION_MASK);
}

class Gf1MixerKernelsTest : public ::testing::TestWithParam<MixIsa> {
  protected:
    void SetUp() override {
        if (!UseMixIsa(GetParam())) GTEST_SKIP() << "the processor lacks these instructions";
    }
    void TearDown() override { UseMixIsa(before); }

    const MixIsa before = ActiveMixIsa();
};

TEST_P(Gf1MixerKernelsTest, EveryRunAddsThePlainInterpolation) {
    static const std::vector<uint8_t> memory = NoiseMemory();
    for (const RunCase& c : AllCases()) {
        SCOPED_TRACE(c.Describe());
        ExpectPlainMix(memory, c);
        if (HasFatalFailure()) return;
    }
}

// The drain clips each side to 16 bits, interleaves them, and leaves the sums at 0: over every
// length around its block sizes, with sums on and past both limits.
TEST_P(Gf1MixerKernelsTest, DrainClipsInterleavesAndClears) {
    constexpr std::array<int32_t, 13> VALUES = {
        0, 1, -1, 32767, 32768, -32768, -32769, 100000, -100000, 12345, -23456, 65535, -65536};
    for (uint32_t frames = 0; frames <= 70; ++frames) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        std::vector<int32_t> left(frames + GUARD, UNTOUCHED);
        std::vector<int32_t> right(frames + GUARD, UNTOUCHED);
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = VALUES[(i * 5 + frames) % VALUES.size()];
            right[i] = VALUES[(i * 7 + 3) % VALUES.size()];
        }
        const std::vector<int32_t> sumsLeft = left;
        const std::vector<int32_t> sumsRight = right;
        std::vector<int16_t> out(2 * (frames + GUARD), 0x1234);
        DrainMix(left.data(), right.data(), frames, out.data());
        for (uint32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(out[2 * i], std::clamp(sumsLeft[i], -32768, 32767)) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], std::clamp(sumsRight[i], -32768, 32767)) << "frame " << i;
            ASSERT_EQ(left[i], 0) << "frame " << i;
            ASSERT_EQ(right[i], 0) << "frame " << i;
        }
        for (uint32_t i = frames; i < frames + GUARD; ++i) {
            ASSERT_EQ(out[2 * i], 0x1234) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], 0x1234) << "frame " << i;
            ASSERT_EQ(left[i], UNTOUCHED) << "frame " << i;
            ASSERT_EQ(right[i], UNTOUCHED) << "frame " << i;
        }
    }
}

// The samples alone, for runs whose gains change frame by frame: every case whose addresses map
// to memory without wrapping stores exactly the plain interpolation, and nothing past the run.
TEST_P(Gf1MixerKernelsTest, FetchedSamplesAreThePlainInterpolation) {
    static const std::vector<uint8_t> memory = NoiseMemory();
    for (const RunCase& c : AllCases()) {
        const int64_t first = c.Start();
        const int64_t span = int64_t{c.Step()} * (c.frames - 1);
        const int64_t low = (c.backward ? first - span : first) >> 9;
        const int64_t high = (c.backward ? first : first + span) >> 9;
        if (low < 0 || high >= 0xFFFFF ||
            (c.wide && ((low >> 17) != (high >> 17) || (high & 0x1FFFF) == 0x1FFFF))) {
            continue;  // wraps: mixed frame by frame instead
        }
        const int64_t half = low >> 17;
        const int64_t offset = c.wide ? ((half >> 1) << 18) - (half << 18) : 0;
        SCOPED_TRACE(c.Describe());
        std::vector<int16_t> samples(c.frames + GUARD, 0x5A5A);
        FetchLinear({.memory = memory.data(),
                     .offset = offset,
                     .position = c.Start(),
                     .step = c.Step(),
                     .frames = c.frames,
                     .gainLeft = 0,
                     .gainRight = 0,
                     .left = nullptr,
                     .right = nullptr},
                    c.wide, c.backward, samples.data());
        uint32_t position = c.Start();
        for (uint32_t i = 0; i < c.frames; ++i) {
            ASSERT_EQ(samples[i], PlainSample(memory, position, c.wide)) << "frame " << i;
            position = c.backward ? position - c.Step() : position + c.Step();
        }
        for (uint32_t i = c.frames; i < c.frames + GUARD; ++i) ASSERT_EQ(samples[i], 0x5A5A);
    }
}

// Samples added at gains that change frame by frame: each frame's product shifted down by 16,
// the extremes of both included, at every length around the vector blocks, and nothing past.
TEST_P(Gf1MixerKernelsTest, RampedAddsAreEachFramesProduct) {
    constexpr std::array<int16_t, 6> SAMPLES = {-32768, 32767, -1, 1, -12345, 23456};
    constexpr std::array<int16_t, 5> GAINS_SEEN = {0, 1, 32767, 16000, 777};
    for (uint32_t frames = 0; frames <= 70; ++frames) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        std::vector<int16_t> samples(frames);
        std::vector<int16_t> gainsLeft(frames);
        std::vector<int16_t> gainsRight(frames);
        std::vector<int32_t> left(frames + GUARD, UNTOUCHED);
        std::vector<int32_t> right(frames + GUARD, UNTOUCHED);
        for (uint32_t i = 0; i < frames; ++i) {
            samples[i] = SAMPLES[(i * 5 + frames) % SAMPLES.size()];
            gainsLeft[i] = GAINS_SEEN[(i * 3 + 1) % GAINS_SEEN.size()];
            gainsRight[i] = GAINS_SEEN[(i * 7 + frames) % GAINS_SEEN.size()];
            left[i] = LeftBefore(i);
            right[i] = RightBefore(i);
        }
        AddRamped(samples.data(), gainsLeft.data(), gainsRight.data(), frames, left.data(),
                  right.data());
        for (uint32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(left[i], LeftBefore(i) + ((samples[i] * gainsLeft[i]) >> 16))
                << "frame " << i;
            ASSERT_EQ(right[i], RightBefore(i) + ((samples[i] * gainsRight[i]) >> 16))
                << "frame " << i;
        }
        for (uint32_t i = frames; i < frames + GUARD; ++i) {
            ASSERT_EQ(left[i], UNTOUCHED) << "frame " << i;
            ASSERT_EQ(right[i], UNTOUCHED) << "frame " << i;
        }
    }
}

// A ramp's gains frame by frame are VoiceGain's at each frame's volume: every volume and pan,
// up and down, at every length around the vector blocks.
TEST_P(Gf1MixerKernelsTest, RampGainsAreEachFramesVoiceGain) {
    struct Sweep {
        int32_t volume;
        int32_t change;
        uint32_t frames;
    };
    constexpr std::array<Sweep, 4> SWEEPS = {Sweep{0, 1, 4096}, Sweep{0xFFF, -63, 65},
                                             Sweep{0x040, 63, 63}, Sweep{0x7F3, -5, 300}};
    for (uint32_t pan = 0; pan < 16; ++pan) {
        for (const Sweep& sweep : SWEEPS) {
            for (uint32_t frames = 0; frames <= sweep.frames; frames += frames < 20 ? 1 : 97) {
                SCOPED_TRACE("pan " + std::to_string(pan) + ", from " +
                             std::to_string(sweep.volume) + ", " + std::to_string(frames) +
                             " frames");
                std::vector<int16_t> left(frames + GUARD, 0x5A5A);
                std::vector<int16_t> right(frames + GUARD, 0x5A5A);
                RampGains(sweep.volume, sweep.change, PAN_LEFT[pan], PAN_RIGHT[pan], frames,
                          left.data(), right.data());
                for (uint32_t i = 0; i < frames; ++i) {
                    const auto volume = static_cast<uint16_t>(
                        sweep.volume + sweep.change * static_cast<int32_t>(i));
                    ASSERT_EQ(left[i], VoiceGain(volume, PAN_LEFT[pan])) << "frame " << i;
                    ASSERT_EQ(right[i], VoiceGain(volume, PAN_RIGHT[pan])) << "frame " << i;
                }
                for (uint32_t i = frames; i < frames + GUARD; ++i) {
                    ASSERT_EQ(left[i], 0x5A5A);
                    ASSERT_EQ(right[i], 0x5A5A);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, Gf1MixerKernelsTest, ::testing::Values(MixIsa::Sse2, MixIsa::Avx2),
                         [](const ::testing::TestParamInfo<MixIsa>& info) {
                             return std::string(info.param == MixIsa::Sse2 ? "Sse2" : "Avx2");
                         });

}  // namespace
}  // namespace machine::gf1
