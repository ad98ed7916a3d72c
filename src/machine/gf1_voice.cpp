#include "machine/gf1_voice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "machine/gf1_memory.h"
#include "machine/gf1_mixer.h"
#include "machine/gf1_volume.h"

namespace machine::gf1 {
namespace {

using namespace hw::gf1;

constexpr uint32_t NO_BOUNDARY = std::numeric_limits<uint32_t>::max();

constexpr uint32_t SHORT_RUN_FRAMES = 16;  // shorter runs mix frame by frame
constexpr uint32_t BLOCK_FRAMES = 256;     // runs that may wrap are fetched in blocks this long

// Runs that may wrap in memory: each block's samples are fetched with the address masks, then
// added in at both gains.
template <bool WIDE, bool BACKWARD>
uint32_t FetchBlock(const uint8_t* __restrict memory, uint32_t position, int32_t step,
                    uint32_t frames, int16_t* __restrict samples) {
    for (uint32_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<int16_t>(FetchSample<WIDE>(memory, position));
        position = BACKWARD ? position - step : position + step;
    }
    return position;
}

void AddScaled(const int16_t* __restrict samples, uint32_t frames, int32_t gain,
               int32_t* __restrict out) {
    const auto g = static_cast<int16_t>(gain);
    for (uint32_t i = 0; i < frames; ++i) out[i] += (samples[i] * g) >> GAIN_BITS;
}

// Whether every address of a run lies in one stretch where the address maps to memory without
// wrapping: for 8-bit voices below the last byte, for 16-bit ones inside one 128 K-sample half
// of a bank (the bit that FetchSample drops stays constant) and short of its last sample. `offset`
// then takes the address, doubled for 16-bit, to its byte.
template <bool WIDE, bool BACKWARD>
bool MapsLinearly(uint32_t position, int32_t step, uint32_t frames, int64_t& offset) {
    // Positions stay unmasked within a run, and a backward one may go below 0.
    const int64_t first = position;
    const int64_t span = int64_t{step} * (frames - 1);
    const int64_t last = BACKWARD ? first - span : first + span;
    const int64_t low = std::min(first, last) >> FRACTION_BITS;
    const int64_t high = std::max(first, last) >> FRACTION_BITS;
    if (low < 0 || high >= int64_t{ADDRESS_MASK}) return false;
    offset = 0;
    if constexpr (WIDE) {
        constexpr int64_t HALF_BANK = 0x1FFFF;
        if ((low >> 17) != (high >> 17) || (high & HALF_BANK) == HALF_BANK) return false;
        const int64_t half = low >> 17;
        offset = ((half >> 1) << 18) - (half << 18);
    }
    return true;
}

// A run that may wrap in memory, in blocks. Out of line: its buffer would make every other run
// set up a large stack frame.
template <bool WIDE, bool BACKWARD>
[[gnu::noinline]] uint32_t MixWrapping(const uint8_t* __restrict memory, uint32_t position,
                                       int32_t step, uint32_t frames, int32_t gainLeft,
                                       int32_t gainRight, int32_t* __restrict left,
                                       int32_t* __restrict right) {
    std::array<int16_t, BLOCK_FRAMES> samples;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, BLOCK_FRAMES);
        position = FetchBlock<WIDE, BACKWARD>(memory, position, step, n, samples.data());
        AddScaled(samples.data(), n, gainLeft, left + done);
        AddScaled(samples.data(), n, gainRight, right + done);
        done += n;
    }
    return position;
}

// The inner loop: a run of frames with no boundary, no ramp step and constant gains.
template <bool WIDE, bool BACKWARD>
uint32_t MixRun(const uint8_t* __restrict memory, uint32_t position, int32_t step, uint32_t frames,
                int32_t gainLeft, int32_t gainRight, int32_t* __restrict left,
                int32_t* __restrict right) {
    static_assert(VoiceGain(0xFFF, GAIN_ONE) <= INT16_MAX, "gains fit 16 bits");
    // Catch-ups between register reads mix a frame or two: not worth setting up vectors for.
    if (frames < SHORT_RUN_FRAMES) {
        for (uint32_t i = 0; i < frames; ++i) {
            const int32_t sample = FetchSample<WIDE>(memory, position);
            left[i] += (sample * gainLeft) >> GAIN_BITS;
            right[i] += (sample * gainRight) >> GAIN_BITS;
            position = BACKWARD ? position - step : position + step;
        }
        return position;
    }
    int64_t offset = 0;
    if (MapsLinearly<WIDE, BACKWARD>(position, step, frames, offset)) {
        return MixLinear({.memory = memory,
                          .offset = offset,
                          .position = position,
                          .step = static_cast<uint32_t>(step),
                          .frames = frames,
                          .gainLeft = gainLeft,
                          .gainRight = gainRight,
                          .left = left,
                          .right = right},
                         WIDE, BACKWARD);
    }
    return MixWrapping<WIDE, BACKWARD>(memory, position, step, frames, gainLeft, gainRight, left,
                                       right);
}

// Frames until (and including) the one whose step reaches the loop boundary; NO_BOUNDARY when
// that lies beyond the next `limit` frames (which spares the division on most runs).
uint32_t FramesToBoundary(const Voice& voice, int64_t step, uint32_t limit) {
    if (step == 0) return NO_BOUNDARY;
    const int64_t position = voice.position;
    const bool rollover =
        (voice.control & VOICE_LOOP) == 0 && (voice.rampControl & RAMP_ROLLOVER) != 0;
    const int64_t reach = step * limit;  // how far `limit` frames move the voice
    int64_t frames;
    if (voice.control & VOICE_BACKWARD) {
        const int64_t start = voice.start;
        // Already past with rollover: the crossing happened; the voice runs on.
        if (position < start) return rollover ? NO_BOUNDARY : 1;
        if (position - start >= reach) return NO_BOUNDARY;
        frames = (position - start) / step + 1;
    } else {
        const int64_t end = voice.end;
        if (position >= end) return rollover ? NO_BOUNDARY : 1;
        if (end - position > reach) return NO_BOUNDARY;
        frames = (end - position + step - 1) / step;
    }
    return static_cast<uint32_t>(std::min<int64_t>(frames, NO_BOUNDARY - 1));
}

// The position has just stepped onto or past the boundary.
IrqBits CrossBoundary(Voice& voice) {
    IrqBits raised = 0;
    if (voice.control & VOICE_IRQ_ENABLE) {
        voice.control |= VOICE_IRQ_PENDING;
        raised |= IRQ_STATUS_WAVE;
    }
    const bool wasBackward = (voice.control & VOICE_BACKWARD) != 0;
    const int64_t position = static_cast<int32_t>(voice.position);  // may have gone below 0
    if (voice.control & VOICE_LOOP) {
        // An overshoot longer than the loop (a voice started far past its end) is taken modulo
        // the loop, so the voice plays inside its loop instead of whatever lies beyond it.
        const int64_t length = int64_t{voice.end} - voice.start;
        int64_t overshoot = wasBackward ? voice.start - position : position - voice.end;
        if (length <= 0) {
            overshoot = 0;
        } else if (overshoot >= length) {
            overshoot %= length;
        }
        if (voice.control & VOICE_BIDIRECTIONAL) voice.control ^= VOICE_BACKWARD;
        const bool backward = (voice.control & VOICE_BACKWARD) != 0;
        const int64_t next = backward ? voice.end - overshoot : voice.start + overshoot;
        voice.position = static_cast<uint32_t>(next) & POSITION_MASK;
    } else if (voice.rampControl & RAMP_ROLLOVER) {
        voice.position &= POSITION_MASK;  // raises the IRQ and plays on past the end
    } else {
        voice.control |= VOICE_STOPPED;
        voice.position = wasBackward ? voice.start : voice.end;
    }
    return raised;
}

IrqBits StepRamp(Voice& voice) {
    const int32_t increment = voice.rampRate & RAMP_INCREMENT_MASK;
    const int32_t low = voice.rampStart << 4;
    const int32_t high = voice.rampEnd << 4;
    const bool decreasing = (voice.rampControl & RAMP_DECREASING) != 0;
    const int32_t target = decreasing ? low : high;
    const int32_t volume = voice.volume + (decreasing ? -increment : increment);
    if (decreasing ? volume > low : volume < high) {
        voice.volume = static_cast<uint16_t>(volume);
        return 0;
    }
    IrqBits raised = 0;
    if (voice.rampControl & RAMP_IRQ_ENABLE) {
        voice.rampControl |= RAMP_IRQ_PENDING;
        raised |= IRQ_STATUS_RAMP;
    }
    if (voice.rampControl & RAMP_LOOP) {
        if (voice.rampControl & RAMP_BIDIRECTIONAL) {
            voice.rampControl ^= RAMP_DECREASING;
            voice.volume = static_cast<uint16_t>(target);
        } else {
            voice.volume = static_cast<uint16_t>(decreasing ? high : low);
        }
    } else {
        voice.rampControl |= RAMP_STOPPED;
        voice.volume = static_cast<uint16_t>(target);  // clamped: the ramp never overshoots
    }
    return raised;
}

uint32_t MixOrMove(Voice& voice, const uint8_t* memory, int32_t step, uint32_t frames,
                   int32_t* left, int32_t* right) {
    const bool backward = (voice.control & VOICE_BACKWARD) != 0;
    int32_t gainLeft = 0;
    int32_t gainRight = 0;
    if (left != nullptr) {
        gainLeft = VoiceGain(voice.volume, PAN_LEFT[voice.pan]);
        gainRight = VoiceGain(voice.volume, PAN_RIGHT[voice.pan]);
    }
    if (gainLeft == 0 && gainRight == 0) {
        const uint32_t distance = static_cast<uint32_t>(step) * frames;
        return backward ? voice.position - distance : voice.position + distance;
    }
    const bool wide = (voice.control & VOICE_16BIT) != 0;
    if (wide) {
        return backward ? MixRun<true, true>(memory, voice.position, step, frames, gainLeft,
                                             gainRight, left, right)
                        : MixRun<true, false>(memory, voice.position, step, frames, gainLeft,
                                              gainRight, left, right);
    }
    return backward ? MixRun<false, true>(memory, voice.position, step, frames, gainLeft, gainRight,
                                          left, right)
                    : MixRun<false, false>(memory, voice.position, step, frames, gainLeft,
                                           gainRight, left, right);
}

// Short forward loops (chip-style samples loop a few dozen bytes) would end a run at every pass.
// While the gains hold, a loop of whole samples whose byte after the end repeats its first byte
// (the fix-up byte drivers write) reads, pass after pass, exactly what a copy of the loop repeated
// end to end holds: frame i reads at (position - start + i x step) in that copy. Such a run is
// mixed over the copy in one go, and lands where the passes would have left it.
constexpr uint32_t UNROLL_BYTES = 8192;           // the copy, window slack included
constexpr uint32_t UNROLL_MAX_PASS_FRAMES = 256;  // longer passes cost little as they are
constexpr uint32_t UNROLL_MAX_STEP = 2389;        // as far as the vector windows serve
constexpr uint32_t UNROLL_SLACK = 32;             // the pair's second byte and a window past it

// Whether a run of `frames` frames of this voice may be mixed over a repeated copy of its loop.
bool LoopUnrolls(const Voice& voice, const uint8_t* memory, uint32_t step, uint32_t frames) {
    constexpr uint8_t MODE = VOICE_16BIT | VOICE_LOOP | VOICE_BIDIRECTIONAL | VOICE_BACKWARD;
    if ((voice.control & MODE) != VOICE_LOOP || step == 0 || step > UNROLL_MAX_STEP) return false;
    const uint32_t start = voice.start;
    const uint32_t end = voice.end;
    if (((start | end) & FRACTION_MASK) != 0 || end <= start) return false;
    if (voice.position < start || voice.position >= end) return false;
    const uint32_t length = end - start;
    // At least two passes in the run, each of them short.
    if (length > step * UNROLL_MAX_PASS_FRAMES || uint64_t{step} * frames < 2 * uint64_t{length})
        return false;
    if ((length >> FRACTION_BITS) + UNROLL_SLACK > UNROLL_BYTES) return false;
    return memory[end >> FRACTION_BITS] == memory[start >> FRACTION_BITS];
}

// Plays `frames` frames over the repeated loop (mixed, when `left` and `right` are given and the
// voice sounds, in pieces that fit the copy) and moves the voice on; returns what the loop ends
// it passed raised.
[[gnu::noinline]] IrqBits PlayUnrolledLoop(Voice& voice, const uint8_t* memory, int32_t step,
                                           uint32_t frames, int32_t* left, int32_t* right) {
    int32_t gainLeft = 0;
    int32_t gainRight = 0;
    if (left != nullptr) {
        gainLeft = VoiceGain(voice.volume, PAN_LEFT[voice.pan]);
        gainRight = VoiceGain(voice.volume, PAN_RIGHT[voice.pan]);
    }
    const bool mixes = gainLeft != 0 || gainRight != 0;
    alignas(32) std::array<uint8_t, UNROLL_BYTES> copy;
    const uint32_t start = voice.start;
    const uint32_t length = voice.end - start;
    const uint32_t loopBytes = length >> FRACTION_BITS;
    const uint8_t* const loop = memory + (start >> FRACTION_BITS);
    uint64_t relative = voice.position - start;  // within the loop, as it stays between pieces
    uint64_t passes = 0;
    // Frames whose pairs and windows stay inside the copy, from a relative position below one
    // loop length.
    const uint32_t usable = UNROLL_BYTES - UNROLL_SLACK - loopBytes;
    const uint32_t pieceFrames = static_cast<uint32_t>((uint64_t{usable} << FRACTION_BITS) / step);
    if (!mixes) {
        const uint64_t after = relative + uint64_t{static_cast<uint32_t>(step)} * frames;
        passes = after / length;
        relative = after % length;
    }
    uint32_t filled = 0;
    for (uint32_t done = 0; mixes && done < frames;) {
        const uint32_t n = std::min(frames - done, pieceFrames);
        const uint64_t reach = relative + uint64_t{static_cast<uint32_t>(step)} * (n - 1);
        const auto needed = static_cast<uint32_t>(
            std::min<uint64_t>((reach >> FRACTION_BITS) + UNROLL_SLACK, UNROLL_BYTES));
        if (filled == 0) {
            std::memcpy(copy.data(), loop, loopBytes);
            filled = loopBytes;
        }
        // Doubling: byte j of the copy is byte j mod loopBytes of the loop, so the next ones
        // repeat those from filled mod loopBytes on, as many as lie below the filled part.
        while (filled < needed) {
            const uint32_t phase = filled % loopBytes;
            const uint32_t more = std::min(filled - phase, needed - filled);
            std::memcpy(copy.data() + filled, copy.data() + phase, more);
            filled += more;
        }
        MixRun<false, false>(copy.data(), static_cast<uint32_t>(relative), step, n, gainLeft,
                             gainRight, left + done, right + done);
        const uint64_t after = relative + uint64_t{static_cast<uint32_t>(step)} * n;
        passes += after / length;
        relative = after % length;
        done += n;
    }
    voice.position = start + static_cast<uint32_t>(relative);
    if (passes == 0 || (voice.control & VOICE_IRQ_ENABLE) == 0) return 0;
    voice.control |= VOICE_IRQ_PENDING;
    return IRQ_STATUS_WAVE;
}

// Ramp steps that only move the volume, short of its bound: no interrupt, turn or stop.
uint64_t PlainRampSteps(const Voice& voice) {
    const int32_t increment = voice.rampRate & RAMP_INCREMENT_MASK;
    const int32_t bound =
        (voice.rampControl & RAMP_DECREASING) ? voice.rampStart << 4 : voice.rampEnd << 4;
    const int32_t room =
        (voice.rampControl & RAMP_DECREASING) ? voice.volume - bound : bound - voice.volume;
    if (room <= 0) return 0;
    if (increment == 0) return std::numeric_limits<uint32_t>::max();  // never gets there
    return static_cast<uint64_t>((room - 1) / increment);
}

// Frames until (and including) the first ramp step that is not plain; within them the plain
// steps can be taken as they come, without ending the run.
uint32_t FramesToRampEvent(const Voice& voice) {
    const uint64_t frames =
        voice.rampCountdown + PlainRampSteps(voice) * RampPeriod(voice.rampRate);
    return static_cast<uint32_t>(std::min<uint64_t>(frames, NO_BOUNDARY - 1));
}

// The ramp's countdown and volume after `frames` frames that hold only plain steps, but for one
// that may fall on the last frame: that one is left for StepRamp (the countdown ends at 0).
void AdvancePlainRamp(Voice& voice, uint32_t frames) {
    const uint32_t countdown = voice.rampCountdown;
    if (frames < countdown) {
        voice.rampCountdown = static_cast<uint16_t>(countdown - frames);
        return;
    }
    const uint32_t period = RampPeriod(voice.rampRate);
    const uint32_t after = frames - countdown;  // frames after the first step
    const uint32_t rest = after & (period - 1);
    // Not counting a last-frame one.
    const uint32_t steps = (after >> RampPeriodShift(voice.rampRate)) + (rest == 0 ? 0 : 1);
    const int32_t change = static_cast<int32_t>(steps) * (voice.rampRate & RAMP_INCREMENT_MASK);
    voice.volume = static_cast<uint16_t>(
        (voice.rampControl & RAMP_DECREASING) ? voice.volume - change : voice.volume + change);
    voice.rampCountdown = static_cast<uint16_t>(rest == 0 ? 0 : period - rest);
}

// A ramp that steps every frame (the driver's volume slides), over a run that maps linearly and
// fits a block: the samples fetched at once, each frame's gains worked out, both added in. Frame
// i plays at the volume i steps on; the step on the last frame is left for StepRamp.
template <bool WIDE, bool BACKWARD>
[[gnu::noinline]] uint32_t MixEveryFrameRamp(Voice& voice, const uint8_t* memory, int64_t offset,
                                             int32_t step, uint32_t frames, int32_t change,
                                             int32_t* __restrict left, int32_t* __restrict right) {
    std::array<int16_t, BLOCK_FRAMES> samples;
    std::array<int16_t, BLOCK_FRAMES> gainsLeft;
    std::array<int16_t, BLOCK_FRAMES> gainsRight;
    FetchLinear({.memory = memory,
                 .offset = offset,
                 .position = voice.position,
                 .step = static_cast<uint32_t>(step),
                 .frames = frames,
                 .gainLeft = 0,
                 .gainRight = 0,
                 .left = nullptr,
                 .right = nullptr},
                WIDE, BACKWARD, samples.data());
    RampGains(voice.volume, change, PAN_LEFT[voice.pan], PAN_RIGHT[voice.pan], frames,
              gainsLeft.data(), gainsRight.data());
    AddRamped(samples.data(), gainsLeft.data(), gainsRight.data(), frames, left, right);
    voice.volume = static_cast<uint16_t>(voice.volume + change * static_cast<int32_t>(frames - 1));
    voice.rampCountdown = 0;
    const uint32_t distance = static_cast<uint32_t>(step) * frames;
    return BACKWARD ? voice.position - distance : voice.position + distance;
}

// A run whose volume moves by plain ramp steps as it goes: the gains follow every step. A step
// on the run's last frame is left for StepRamp, as in AdvancePlainRamp.
template <bool WIDE, bool BACKWARD>
uint32_t MixRampingRun(Voice& voice, const uint8_t* memory, int32_t step, uint32_t frames,
                       int32_t* left, int32_t* right) {
    const uint32_t period = RampPeriod(voice.rampRate);
    const int32_t change = (voice.rampControl & RAMP_DECREASING)
                               ? -(voice.rampRate & RAMP_INCREMENT_MASK)
                               : voice.rampRate & RAMP_INCREMENT_MASK;
    int64_t offset = 0;
    if (period == 1 && voice.rampCountdown == 1 && frames >= SHORT_RUN_FRAMES &&
        frames <= BLOCK_FRAMES &&
        MapsLinearly<WIDE, BACKWARD>(voice.position, step, frames, offset)) {
        return MixEveryFrameRamp<WIDE, BACKWARD>(voice, memory, offset, step, frames, change, left,
                                                 right);
    }
    uint32_t position = voice.position;
    uint32_t countdown = voice.rampCountdown;
    int32_t volume = voice.volume;
    int32_t gainLeft = VoiceGain(static_cast<uint16_t>(volume), PAN_LEFT[voice.pan]);
    int32_t gainRight = VoiceGain(static_cast<uint16_t>(volume), PAN_RIGHT[voice.pan]);
    for (uint32_t i = 0; i < frames; ++i) {
        const int32_t sample = FetchSample<WIDE>(memory, position);
        left[i] += (sample * gainLeft) >> GAIN_BITS;
        right[i] += (sample * gainRight) >> GAIN_BITS;
        position = BACKWARD ? position - step : position + step;
        if (--countdown == 0 && i + 1 < frames) {
            volume += change;
            gainLeft = VoiceGain(static_cast<uint16_t>(volume), PAN_LEFT[voice.pan]);
            gainRight = VoiceGain(static_cast<uint16_t>(volume), PAN_RIGHT[voice.pan]);
            countdown = period;
        }
    }
    voice.volume = static_cast<uint16_t>(volume);
    voice.rampCountdown = static_cast<uint16_t>(countdown);
    return position;
}

uint32_t MixRamping(Voice& voice, const uint8_t* memory, int32_t step, uint32_t frames,
                    int32_t* left, int32_t* right) {
    const bool backward = (voice.control & VOICE_BACKWARD) != 0;
    if (voice.control & VOICE_16BIT) {
        return backward ? MixRampingRun<true, true>(voice, memory, step, frames, left, right)
                        : MixRampingRun<true, false>(voice, memory, step, frames, left, right);
    }
    return backward ? MixRampingRun<false, true>(voice, memory, step, frames, left, right)
                    : MixRampingRun<false, false>(voice, memory, step, frames, left, right);
}

}  // namespace

uint32_t FramesWithSteadyControls(const Voice& voice, uint32_t limit) {
    uint32_t frames = limit;
    if (voice.Ramping()) frames = std::min(frames, FramesToRampEvent(voice) - 1);
    if (voice.Moving()) {
        // NO_BOUNDARY: none within `limit` frames.
        const uint32_t boundary = FramesToBoundary(voice, voice.frequency >> 1, limit);
        if (boundary != NO_BOUNDARY) frames = std::min(frames, boundary - 1);
    }
    return frames;
}

int32_t SampleAt(const uint8_t* memory, uint32_t position, bool sixteenBit) {
    return sixteenBit ? FetchSample<true>(memory, position) : FetchSample<false>(memory, position);
}

// Within a frame the voice outputs at its position and volume, then the position steps (and
// meets the boundary), then the ramp steps when its period is up.
IrqBits PlayVoice(Voice& voice, const uint8_t* memory, uint32_t frames, int32_t* left,
                  int32_t* right) {
    IrqBits raised = 0;
    uint32_t done = 0;
    while (done < frames) {
        const bool moving = voice.Moving();
        const bool ramping = voice.Ramping();
        if (!moving && !ramping) break;
        uint32_t run = frames - done;
        if (ramping) run = std::min(run, FramesToRampEvent(voice));
        if (moving) {
            const int32_t step = voice.frequency >> 1;
            const uint32_t boundary = FramesToBoundary(voice, step, run);
            int32_t* runLeft = left != nullptr ? left + done : nullptr;
            int32_t* runRight = right != nullptr ? right + done : nullptr;
            // A short loop passed more than once at steady gains: the whole stretch at once.
            const uint32_t steady = ramping ? std::min<uint32_t>(run, voice.rampCountdown) : run;
            if (boundary < steady &&
                LoopUnrolls(voice, memory, static_cast<uint32_t>(step), steady)) {
                run = steady;
                raised |= PlayUnrolledLoop(voice, memory, step, run, runLeft, runRight);
                if (ramping) AdvancePlainRamp(voice, run);
            } else {
                run = std::min(run, boundary);
                uint32_t moved;
                if (ramping && run > voice.rampCountdown && left != nullptr) {
                    moved = MixRamping(voice, memory, step, run, runLeft, runRight);
                } else {
                    moved = MixOrMove(voice, memory, step, run, runLeft, runRight);
                    if (ramping) AdvancePlainRamp(voice, run);
                }
                if (run == boundary) {
                    voice.position = moved;  // unmasked: a backward step below 0 shows as negative
                    raised |= CrossBoundary(voice);
                } else {
                    voice.position = moved & POSITION_MASK;  // the address counter wraps at 1 MB
                }
            }
        } else {
            AdvancePlainRamp(voice, run);
        }
        if (ramping && voice.rampCountdown == 0) {
            raised |= StepRamp(voice);
            voice.rampCountdown = RampPeriod(voice.rampRate);
        }
        done += run;
    }
    return raised;
}

}  // namespace machine::gf1
