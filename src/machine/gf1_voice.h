// One GF1 voice: its registers, and the stepping that plays it frame by frame (position, loops,
// interpolation, volume ramp) and mixes it into the output.
#pragma once

#include <cstdint>

#include "hw/gf1.h"

namespace machine::gf1 {

// Positions and loop addresses are 20.9 fixed point: a 20-bit sound-memory address (for a 16-bit
// voice, the translated address of a sample) and 9 fraction bits.
inline constexpr uint32_t FRACTION_BITS = 9;
inline constexpr uint32_t FRACTION_MASK = (1u << FRACTION_BITS) - 1;
inline constexpr uint32_t POSITION_MASK = (1u << (20 + FRACTION_BITS)) - 1;
// Start and end keep only 4 of the 9 fraction bits.
inline constexpr uint32_t LOOP_ADDRESS_LOW_MASK = 0xFFE0;

inline constexpr uint8_t STOPPED_BITS = hw::gf1::VOICE_STOPPED | hw::gf1::VOICE_STOP;
static_assert(STOPPED_BITS == (hw::gf1::RAMP_STOPPED | hw::gf1::RAMP_STOP));

// 32 bytes, so that a register access finds the selected voice with a shift.
struct alignas(32) Voice {
    uint8_t control = STOPPED_BITS;  // register 0x00 as read, its bit 7 the wave IRQ pending
    uint16_t frequency = 0;          // fc; the position grows by fc >> 1 per frame
    uint32_t start = 0;              // 20.9
    uint32_t end = 0;                // 20.9
    uint32_t position = 0;           // 20.9
    uint8_t rampRate = 0;
    uint8_t rampStart = 0;               // bits 11..4 of the lower volume bound
    uint8_t rampEnd = 0;                 // bits 11..4 of the upper volume bound
    uint8_t rampControl = STOPPED_BITS;  // register 0x0D as read, bit 7 the ramp IRQ pending
    uint16_t volume = 0;                 // 12-bit logarithmic
    uint16_t rampCountdown = 1;          // frames until the ramp's next step
    uint8_t pan = 7;

    bool Moving() const { return (control & STOPPED_BITS) == 0; }
    bool Ramping() const { return (rampControl & STOPPED_BITS) == 0; }
    bool WaveIrq() const { return (control & hw::gf1::VOICE_IRQ_PENDING) != 0; }
    bool RampIrq() const { return (rampControl & hw::gf1::RAMP_IRQ_PENDING) != 0; }
    void ClearIrqs() {
        control &= static_cast<uint8_t>(~hw::gf1::VOICE_IRQ_PENDING);
        rampControl &= static_cast<uint8_t>(~hw::gf1::RAMP_IRQ_PENDING);
    }
};
static_assert(sizeof(Voice) == 32);

// What a run of frames raised: IRQ_STATUS_WAVE and/or IRQ_STATUS_RAMP.
using IrqBits = uint8_t;

// Plays `frames` frames of a voice over sound memory (1 MB). When `left` and `right` are given,
// the voice's output is added to them (frame i at index i); otherwise the voice only moves on.
IrqBits PlayVoice(Voice& voice, const uint8_t* memory, uint32_t frames, int32_t* left,
                  int32_t* right);
inline IrqBits RunVoice(Voice& voice, const uint8_t* memory, uint32_t frames, int32_t* left,
                        int32_t* right) {
    // A voice whose wave and ramp have both stopped does nothing: the common case of the unused
    // voices, checked before any call.
    if (!voice.Moving() && !voice.Ramping()) return 0;
    return PlayVoice(voice, memory, frames, left, right);
}

// How many frames the voice can play from where it stands, at most `limit`, before its control
// bits (stopped, direction, IRQ pending, of both wave and ramp) may change: those change only at
// a loop or end boundary and at a ramp step that ends, turns or loops the ramp. A read of them
// before that needs no catch-up.
uint32_t FramesWithSteadyControls(const Voice& voice, uint32_t limit);

// The interpolated 16-bit sample a voice outputs at `position`: the sample there and the raw next
// one in sound memory, weighted by the fraction.
int32_t SampleAt(const uint8_t* memory, uint32_t position, bool sixteenBit);

}  // namespace machine::gf1
