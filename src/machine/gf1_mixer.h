// The mix: the voices' samples, interpolated and scaled, summed per side; the sums clipped to
// signed 16 bits and interleaved.
#pragma once

#include <cstdint>

#include "machine/gf1_memory.h"
#include "machine/gf1_voice.h"

namespace machine::gf1 {

// The interpolated 16-bit sample a voice outputs at `position` (20.9): the sample there and the
// raw next one in sound memory, weighted by the fraction. 8-bit voices address bytes anywhere in
// the 1 MB. A 16-bit voice's address a stands for the byte address (a & C0000h) |
// ((a & 1FFFFh) << 1): it stays in its 256 KB bank.
template <bool WIDE>
inline int32_t FetchSample(const uint8_t* memory, uint32_t position) {
    const uint32_t address = (position >> FRACTION_BITS) & ADDRESS_MASK;
    const int32_t fraction = static_cast<int32_t>(position & FRACTION_MASK);
    if constexpr (WIDE) {
        const uint32_t bank = address & 0xC0000;
        const uint32_t first = bank | ((address << 1) & 0x3FFFF);
        const uint32_t next = bank | (((address + 1) << 1) & 0x3FFFF);
        const int32_t s0 = static_cast<int16_t>(memory[first] | (memory[first + 1] << 8));
        const int32_t s1 = static_cast<int16_t>(memory[next] | (memory[next + 1] << 8));
        return s0 + (((s1 - s0) * fraction) >> FRACTION_BITS);
    } else {
        const int32_t s0 = static_cast<int8_t>(memory[address]);
        const int32_t s1 = static_cast<int8_t>(memory[(address + 1) & ADDRESS_MASK]);
        // (s << 8) scaled to 16 bits; the weight keeps the same 9 fraction bits.
        return (s0 << 8) + (((s1 - s0) * fraction) >> 1);
    }
}

// A run of one voice's frames at constant gains whose every address maps to sound memory without
// wrapping: frame i reads at position ± i x step (unmasked), and for a 16-bit voice the sample at
// address a lies at byte 2a + offset. Frame i's output is added to left[i] and right[i].
struct LinearRun {
    const uint8_t* memory;  // the whole 1 MB
    int64_t offset;
    uint32_t position;
    uint32_t step;
    uint32_t frames;
    int32_t gainLeft;  // at least one of the two is not 0
    int32_t gainRight;
    int32_t* left;
    int32_t* right;
};

// Mixes the run in; returns the position after its last frame (unmasked).
uint32_t MixLinear(const LinearRun& run, bool sixteenBit, bool backward);

// The run's interpolated samples (its gains and sums unused) stored to `samples`, frame i at
// index i: for runs whose gains change as they go.
void FetchLinear(const LinearRun& run, bool sixteenBit, bool backward, int16_t* samples);

// Adds frame i's sample at its own gains, (samples[i] x gainsLeft[i]) >> 16 to left[i] and the
// same with gainsRight[i] to right[i]: for runs whose gains change as they go.
void AddRamped(const int16_t* samples, const int16_t* gainsLeft, const int16_t* gainsRight,
               uint32_t frames, int32_t* left, int32_t* right);

// Frame i's gains (VoiceGain with `panLeft` and with `panRight`) for frames that play at volume
// `volume` + i x `change`, all of them within 0..FFFh.
void RampGains(int32_t volume, int32_t change, uint32_t panLeft, uint32_t panRight, uint32_t frames,
               int16_t* gainsLeft, int16_t* gainsRight);

// The vector instructions the mix runs on: SSE2 on every x86-64, AVX2 (with its byte shuffles and
// 256-bit sums) where the processor has it. Both give the same samples.
enum class MixIsa : uint8_t { Sse2, Avx2 };

// The best the processor has is chosen at start. Selecting another is for tests and benchmarks;
// false (and no change) when the processor lacks it.
bool UseMixIsa(MixIsa isa);
MixIsa ActiveMixIsa();

// Moves `frames` frames of sums out to `out`, two samples (left, right) per frame, each side's
// sum clipped to signed 16 bits; the sums are left at 0 for the frames mixed next.
void DrainMix(int32_t* left, int32_t* right, uint32_t frames, int16_t* out);

}  // namespace machine::gf1
