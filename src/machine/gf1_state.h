// The GF1's state behind its ports: registers, voices, timers, sound memory and the output that
// waits for the sink. The register paths the driver's protocol runs all the time (register select,
// data, sound-memory address and data, voice register reads with nothing due) are inline here, so
// that a port access reaches them without a call; everything else is in gf1.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "hw/gf1.h"
#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/gf1_frame_clock.h"
#include "machine/gf1_memory.h"
#include "machine/gf1_timers.h"
#include "machine/gf1_voice.h"
#include "machine/gf1_voice_registers.h"

namespace machine {

struct CardSettings {
    uint16_t basePort = 0x220;
    uint8_t irq = 11;
    uint32_t dramKilobytes = 1024;  // 256, 512, 768 or 1024
};

namespace gf1 {

// Rendered frames wait for the sink and go to it in batches of about this many.
inline constexpr size_t SINK_BATCH_FRAMES = 1024;
// How far a voice may be played ahead of the mixed output.
inline constexpr uint32_t LAZY_FRAMES = 4096;
inline constexpr uint8_t OPEN_BUS = 0xFF;  // what a port without a meaning reads
inline constexpr Nanoseconds FOREVER_AGO = std::numeric_limits<Nanoseconds>::min();

struct CardState {
    CardState(const CardSettings& cardSettings, const Clock& cardClock,
              std::function<void(bool)> line);

    CardSettings settings;
    const Clock& clock;
    std::function<void(bool)> irqLine;
    AudioSink* sink = nullptr;

    SoundMemory memory;
    std::array<Voice, hw::gf1::MAX_VOICES> voices{};
    std::array<Timer, 2> timers{Timer{hw::gf1::TIMER1_STEP_NS}, Timer{hw::gf1::TIMER2_STEP_NS}};
    FrameClock frames;
    // Rendered, not yet written to the sink: at most a batch and one stretch of RenderDue.
    std::array<int16_t, 2 * (SINK_BATCH_FRAMES + LAZY_FRAMES)> pending;
    size_t pendingSamples = 0;

    // The card comes up held in reset with everything quiet; the driver's reset starts it.
    uint8_t mixControl = hw::gf1::MIX_LINE_IN_OFF | hw::gf1::MIX_LINE_OUT_OFF;
    uint8_t irqDmaLatch = 0;
    uint8_t timerIndex = 0;
    uint8_t voiceSelect = 0;
    uint8_t registerSelect = 0;
    uint16_t dataLatch = 0;
    uint32_t activeVoices = hw::gf1::MIN_ACTIVE_VOICES;
    uint8_t dmaControl = 0;
    uint8_t samplingControl = 0;
    uint8_t timerControl = 0;  // register 0x45
    uint8_t reset = 0;         // register 0x4C
    uint32_t dramAddress = 0;
    uint8_t timerStatus = 0;  // the 2x6 timer bits
    bool lineLevel = false;
    Nanoseconds runningSince = 0;
    // Until this instant no frame beyond `due` falls due: register traffic before it needs no
    // new count (most of it comes microseconds apart, frames some 22 apart).
    Nanoseconds quietUntil = 0;
    uint64_t due = 0;
    // The register paths ask "is anything to be done?" in one compare each; these answers are
    // kept up to date wherever the counts they come from change.
    //   renderedUntil: before it, every frame due has been rendered (quietUntil while
    //     frames.renderedSinceAnchor == due, else the beginning of time)
    //   staleVoices: the voices a register access must bring up to `due` first (the active ones
    //     behind it; all of them while a voice may raise an interrupt)
    //   nextEvent: the earlier of the timers' next expiries
    Nanoseconds renderedUntil = FOREVER_AGO;
    uint32_t behindVoices = 0;  // active voices with voiceAt[v] != due
    uint32_t staleVoices = 0;
    Nanoseconds nextEvent = NEVER;
    std::array<uint64_t, hw::gf1::MAX_VOICES> voiceAt{};  // frames each voice has played
    std::array<int32_t, LAZY_FRAMES> left{};  // output from frames.renderedSinceAnchor on
    std::array<int32_t, LAZY_FRAMES> right{};
    // Before steadyUntil[v] (card time) voice v's control bits stay what its record holds, however
    // far behind it is: a poll of them needs no catch-up. FOREVER_AGO when not known, and for
    // every voice while one may raise an interrupt (those are kept up to date instead).
    std::array<Nanoseconds, hw::gf1::MAX_VOICES> steadyUntil{};
    uint32_t irqVoices = 0;      // voices that may raise an interrupt: never left behind
    uint32_t flaggedVoices = 0;  // every voice with an interrupt pending is among these
    IrqBits raisedSinceLine = 0;

    bool Running() const { return (reset & hw::gf1::RESET_RUN) != 0; }

    // --- Output ---------------------------------------------------------------------------

    // Voices are independent of one another, so each is mixed only as far as it must be: when
    // its own registers are read or written, when it may raise an interrupt, and when anything
    // that concerns them all happens (memory writes, mix, reset, rate, the host's catch-up).
    // Until then its frames wait in the accumulators, which hold frames from `mixed` on.
    // Interleaved register reads then cost a voice one long run instead of every voice a run of
    // a frame or two.

    bool Audible() const;
    // The frame count due by now (frames since the rate's anchor).
    uint64_t Due();
    // Plays voice `v` up to frame `target`, adding its output in when the card is audible.
    void RunVoiceTo(uint32_t v, uint64_t target);

    // Brings voice `v` (and every voice that may raise an interrupt) up to the clock.
    void RenderVoice(uint32_t v) {
        if (clock.now < quietUntil && ((staleVoices >> v) & 1) == 0) return;  // nothing new due
        RenderVoiceDue(v);
    }
    [[gnu::noinline]] void RenderVoiceDue(uint32_t v);

    // Brings the output up to the clock: every frame due by now is rendered, once.
    void Render() {
        if (clock.now < renderedUntil) return;
        RenderDue();
    }
    [[gnu::noinline]] void RenderDue();

    // Keep the one-compare answers above in step with the counts.
    void CountsChanged() {
        renderedUntil = frames.renderedSinceAnchor == due ? quietUntil : FOREVER_AGO;
    }
    void VoicesChanged(uint32_t behind) {
        behindVoices = behind;
        staleVoices = irqVoices != 0 ? ~0u : behind;
    }
    void TimersChanged() { nextEvent = std::min(timers[0].next, timers[1].next); }
    void ForgetSteadyControls() { steadyUntil.fill(FOREVER_AGO); }

    // A new rate starts counting frames afresh; everything before it has been rendered.
    void StartFrames(uint32_t rate);
    void WritePending();

    // The byte may be one a voice is playing: the frames due so far use the old one.
    void PokeDram(uint8_t value) {
        if (clock.now >= renderedUntil) [[unlikely]]
            return RenderThenPoke(value);
        memory.Poke(dramAddress, value);
    }
    [[gnu::noinline]] void RenderThenPoke(uint8_t value);
    bool QuickPokeDram(uint8_t value) {
        if (clock.now >= renderedUntil) return false;
        memory.Poke(dramAddress, value);
        return true;
    }

    [[gnu::noinline]] void WriteMixControl(uint8_t value);
    void SetActiveVoices(uint8_t value);

    // --- Interrupts -----------------------------------------------------------------------

    uint8_t IrqStatus() const;
    void UpdateLine();
    uint8_t AcknowledgeVoiceIrq();

    // --- Timers ---------------------------------------------------------------------------

    Nanoseconds NextEvent() const { return nextEvent; }
    void WriteTimerData(uint8_t value);
    uint8_t ReadTimerStatus() const;
    void WriteTimerControl(uint8_t value);
    void Expire(size_t t);

    // --- Reset ----------------------------------------------------------------------------

    void WriteReset(uint8_t value, const std::function<void()>& onEnterReset);
    void EnterReset();

    // --- Registers ------------------------------------------------------------------------

    // Sample uploads set the DRAM address before every byte: those two registers come first.
    void WriteRegister(const std::function<void()>& onEnterReset) {
        const uint8_t reg = registerSelect;
        const uint16_t data = dataLatch;
        if (reg == hw::gf1::REG_DRAM_ADDRESS_LOW) {
            dramAddress = (dramAddress & 0xF0000) | data;
        } else if (reg == hw::gf1::REG_DRAM_ADDRESS_HIGH) {
            dramAddress = (dramAddress & 0x0FFFF) | (uint32_t{(data >> 8) & 0x0Fu} << 16);
        } else {
            WriteOtherRegister(onEnterReset);
        }
    }
    [[gnu::noinline]] void WriteOtherRegister(const std::function<void()>& onEnterReset);
    // A voice register's write to voice `v`, brought up to date before it.
    [[gnu::always_inline]] inline void WriteVoice(uint32_t v, uint8_t reg, uint16_t data);
    [[gnu::noinline]] void RenderThenWriteVoice(uint32_t v, uint8_t reg, uint16_t data);
    // The chip's own registers (active voices, timers, reset ...).
    [[gnu::noinline]] void WriteChipRegister(const std::function<void()>& onEnterReset);
    // After a write of voice `v`'s voice or ramp control: its interrupt records and the line.
    void ControlWritten(uint32_t v);
    // The data word `data` written to the sound-memory address registers; false for any other.
    bool QuickWriteRegister(uint16_t data) {
        if (registerSelect == hw::gf1::REG_DRAM_ADDRESS_LOW) {
            dramAddress = (dramAddress & 0xF0000) | data;
        } else if (registerSelect == hw::gf1::REG_DRAM_ADDRESS_HIGH) {
            dramAddress = (dramAddress & 0x0FFFF) | (uint32_t{(data >> 8) & 0x0Fu} << 16);
        } else {
            return false;
        }
        dataLatch = data;
        return true;
    }

    // The register's value as a data word (8-bit registers in the high byte).
    uint16_t ReadRegister() {
        const uint8_t reg = registerSelect;
        if (IsControlRead(reg)) return ReadControl(reg - hw::gf1::READ_OFFSET);
        if (reg >= hw::gf1::READ_OFFSET && IsVoiceRegister(reg - hw::gf1::READ_OFFSET)) {
            const uint32_t v = voiceSelect & 0x1F;
            RenderVoice(v);  // its position, volume and stopped bits as of now
            return ReadVoiceRegister(voices[v], reg - hw::gf1::READ_OFFSET);
        }
        return ReadOtherRegister();
    }
    static bool IsControlRead(uint8_t reg) {
        return reg == hw::gf1::READ_OFFSET + hw::gf1::REG_VOICE_CONTROL ||
               reg == hw::gf1::READ_OFFSET + hw::gf1::REG_RAMP_CONTROL;
    }
    // Voice or ramp control of the selected voice: drivers poll these until a ramp or a sample
    // ends, and mostly find them unchanged.
    [[gnu::noinline]] uint16_t ReadControl(uint8_t reg);
    // Drivers poll voice registers in tight loops: the rest stays out of that path.
    [[gnu::noinline]] uint16_t ReadOtherRegister();
    // A read of the voice registers drivers poll (voice and ramp control, volume) when the
    // voice has nothing due, or (the two controls) cannot have changed since it was last brought
    // up to date; false for anything else. `now` is the clock's time, as the caller has it. The
    // value is the data word, or with HIGH its high byte (the 8-bit data port's read).
    template <bool HIGH, typename Value>
    bool QuickReadRegister(Value& value, Nanoseconds now) const {
        using namespace hw::gf1;
        const uint32_t v = voiceSelect & 0x1F;
        const Voice& voice = voices[v];
        const auto put = [&value](uint8_t byte) {
            value = HIGH ? byte : static_cast<Value>(voice_registers::Byte(byte));
        };
        // The two controls first, and their steady record before anything else: a poll loop
        // finds it nearly every time.
        const uint8_t reg = registerSelect;
        if (reg == READ_OFFSET + REG_VOICE_CONTROL) [[likely]] {
            if (now >= steadyUntil[v] && !Current(v, now)) return false;
            put(ControlByte(voice));
            return true;
        }
        if (reg == READ_OFFSET + REG_RAMP_CONTROL) [[likely]] {
            if (now >= steadyUntil[v] && !Current(v, now)) return false;
            put(RampControlByte(voice));
            return true;
        }
        if (reg != READ_OFFSET + REG_CURRENT_VOLUME || !Current(v, now)) return false;
        value = static_cast<Value>(HIGH ? voice.volume >> 4
                                        : ReadVoiceRegister(voice, REG_CURRENT_VOLUME));
        return true;
    }
    // Voice `v` has nothing due at `now`.
    bool Current(uint32_t v, Nanoseconds now) const {
        return now < quietUntil && ((staleVoices >> v) & 1) == 0;
    }
};

}  // namespace gf1
}  // namespace machine
