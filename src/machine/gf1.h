// The emulated GF1 synthesizer of a Gravis Ultrasound: ports, registers, timers, 32 voices, sound
// memory, and the mix to stereo at the card's output rate.
//
// Every access to the card's ports comes in through one door (In8, Out8, In16, Out16, by the
// port's offset from the base): the port is decoded once, the chip is brought as far up to date as
// the access can see (Bring, the one catch-up rule), and the access is made. The bus calls the
// door directly; the driver's protocol (register select, data, sound-memory address and data,
// polls of a voice) runs through its first cases, inline, and everything else out of line.
//
// Voices are independent of one another, so each is played only as far as an access must see it:
// when its own registers are read or written, when it may raise an interrupt, and when anything
// that concerns them all happens (sound-memory writes, mix, reset, rate, the host's catch-up).
// Until then its frames wait in the accumulators. A handful of cached answers make "is anything to
// be done?" one compare on the hot paths; the checking build (ZIRK_CHECKED) recomputes them from
// the voices at every access and stops the program where one disagrees.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "hw/gf1.h"
#include "machine/audio_sink.h"
#include "machine/card_settings.h"
#include "machine/clock.h"
#include "machine/gf1_frame_clock.h"
#include "machine/gf1_memory.h"
#include "machine/gf1_timers.h"
#include "machine/gf1_voice.h"
#include "machine/gf1_voice_registers.h"
#include "machine/io_device.h"

namespace machine {

class IoBus;

namespace gf1 {

// Rendered frames wait for the sink and go to it in batches of about this many.
inline constexpr size_t SINK_BATCH_FRAMES = 1024;
// How far a voice may be played ahead of the mixed output.
inline constexpr uint32_t LAZY_FRAMES = 4096;
inline constexpr uint8_t OPEN_BUS = 0xFF;  // what a port without a meaning reads
inline constexpr Nanoseconds FOREVER_AGO = std::numeric_limits<Nanoseconds>::min();

#ifdef ZIRK_CHECKED
inline constexpr bool CHECKED = true;
#else
inline constexpr bool CHECKED = false;
#endif

// Whether an offset from the base port is one of the card's: 000..00F and 100..10F.
inline constexpr bool IsCardOffset(uint32_t offset) {
    return (offset & ~uint32_t{0x10F}) == 0;
}

}  // namespace gf1

class Gf1 final : public IoDevice {
  public:
    // `irqLine` is told the level of the card's interrupt line whenever it changes.
    Gf1(const CardSettings& settings, const Clock& clock, std::function<void(bool)> irqLine);
    ~Gf1() override;
    Gf1(const Gf1&) = delete;
    Gf1& operator=(const Gf1&) = delete;

    // Claims the card's ports, 2x0..2xF and 3x0..3xF, and opens the bus's window onto the door.
    void Attach(IoBus& bus);
    uint16_t BasePort() const { return settings_.basePort; }
    void SetAudioSink(AudioSink* sink);

    // Timer events: the card time of the next timer expiry (NEVER if none runs), and firing
    // every expiry due up to `time`.
    Nanoseconds NextEvent() const { return nextEvent_; }
    void RunEvents(Nanoseconds time);

    // Renders every frame up to the clock's now into the sink (idempotent).
    void CatchUp();

    uint32_t OutputRate() const { return frames_.rate; }        // floor(617400 / voices)
    bool InReset() const { return !Running(); }                 // register 0x4C bit 0 clear
    Nanoseconds RunningSince() const { return runningSince_; }  // card time it last left reset

    // Called when a running chip is put into reset (the driver stops a module), before anything
    // changes: the host takes its end-of-module screen dump here.
    std::function<void()> onEnterReset;

    // The bus's way in for a port number, through the door.
    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;
    uint16_t Read16(uint16_t port) override;
    void Write16(uint16_t port, uint16_t value) override;

    // The door, by the port's offset from the base. False, with nothing done, for an offset that
    // is none of the card's ports (the bus then asks its other devices).
    bool In8(uint32_t offset, uint8_t& value) {
        using namespace hw::gf1;
        const Checked checked(*this);
        if (offset == PORT_DATA_HIGH) [[likely]] {
            value = ReadRegister<uint8_t>();
            return true;
        }
        if (offset == PORT_DRAM_DATA) {
            Bring(Sight::NOTHING);  // what sound memory holds is not played output
            value = memory_.Peek(dramAddress_);
            return true;
        }
        if (offset == PORT_MIX_CONTROL) {  // reads only pass time: drivers' delays
            Bring(Sight::NOTHING);
            value = gf1::OPEN_BUS;
            return true;
        }
        return InOther8(offset, value);
    }
    bool Out8(uint32_t offset, uint8_t value) {
        using namespace hw::gf1;
        const Checked checked(*this);
        // In the order of how often they come: every register access selects first.
        if (offset == PORT_REGISTER_SELECT) [[likely]] {
            Bring(Sight::NOTHING);
            registerSelect_ = value;
            dataLatch_ = 0;
            return true;
        }
        if (offset == PORT_DATA_HIGH) {
            dataLatch_ = static_cast<uint16_t>((dataLatch_ & 0x00FF) | (value << 8));
            WriteRegister();
            return true;
        }
        if (offset == PORT_DRAM_DATA) {
            Bring(Sight::OUTPUT);  // the byte may be one a voice plays: frames due use the old one
            memory_.Poke(dramAddress_, value);
            return true;
        }
        if (offset == PORT_VOICE_SELECT) {
            Bring(Sight::NOTHING);
            voiceSelect_ = value;
            return true;
        }
        return OutOther8(offset, value);
    }
    bool In16(uint32_t offset, uint16_t& value) {
        const Checked checked(*this);
        if (offset == hw::gf1::PORT_DATA_LOW) [[likely]] {
            value = ReadRegister<uint16_t>();
            return true;
        }
        return InOther16(offset, value);
    }
    bool Out16(uint32_t offset, uint16_t value) {
        const Checked checked(*this);
        if (offset == hw::gf1::PORT_DATA_LOW) [[likely]] {
            dataLatch_ = value;
            WriteRegister();
            return true;
        }
        return OutOther16(offset, value);
    }

  private:
    friend struct Gf1Probe;  // the tests of the checking build break a cache through it

    // --- The catch-up rule ----------------------------------------------------------------

    // What an access can see of the played voices, and so how far the chip must be up to date
    // before it is made.
    enum class Sight : uint8_t {
        NOTHING,   // selects, latches, timers, sound memory read, the chip's own registers
        CONTROLS,  // voice or ramp control of the selected voice, as of now
        VOICE,     // the selected voice's other registers, as of now
        OUTPUT,    // every frame due: sound-memory writes, mix, interrupts, reset, rate
    };
    // Every access names its sight here first. A voice that may raise an interrupt is brought up
    // to date with any voice, so its interrupt is never late.
    void Bring(Sight sight) {
        const Nanoseconds now = clock_.now;
        const uint32_t v = voiceSelect_ & 0x1F;
        switch (sight) {
            case Sight::NOTHING: return;
            case Sight::CONTROLS:
                // Drivers poll these until a ramp or a sample ends, and mostly find them unchanged:
                // the voice's steady record answers first.
                if (now < steadyUntil_[v] || Current(v, now)) return;
                return BringControls(v);
            case Sight::VOICE:
                if (Current(v, now)) return;
                return RenderVoiceDue(v);
            case Sight::OUTPUT: return Render();
        }
    }
    // Voice `v` has nothing due at `now`.
    bool Current(uint32_t v, Nanoseconds now) const {
        return now < quietUntil_ && ((staleVoices_ >> v) & 1) == 0;
    }
    // Brings voice `v` up to date and notes how long its control bits hold from there.
    [[gnu::noinline]] void BringControls(uint32_t v);

    // --- Ports and registers ----------------------------------------------------------------

    [[gnu::noinline]] bool InOther8(uint32_t offset, uint8_t& value);
    [[gnu::noinline]] bool OutOther8(uint32_t offset, uint8_t value);
    [[gnu::noinline]] bool InOther16(uint32_t offset, uint16_t& value);
    [[gnu::noinline]] bool OutOther16(uint32_t offset, uint16_t value);
    // The port's meaning, for an offset that may be none of the card's.
    uint8_t InValue8(uint32_t offset);

    // The data latch written to the selected register. Sample uploads set the sound-memory
    // address before every byte: those two registers come first.
    void WriteRegister() {
        using namespace hw::gf1;
        const uint8_t reg = registerSelect_;
        const uint16_t data = dataLatch_;
        if (reg == REG_DRAM_ADDRESS_LOW) {
            Bring(Sight::NOTHING);
            dramAddress_ = (dramAddress_ & 0xF0000) | data;
        } else if (reg == REG_DRAM_ADDRESS_HIGH) {
            Bring(Sight::NOTHING);
            dramAddress_ = (dramAddress_ & 0x0FFFF) | (uint32_t{(data >> 8) & 0x0Fu} << 16);
        } else {
            WriteOtherRegister(reg, data);
        }
    }
    [[gnu::noinline]] void WriteOtherRegister(uint8_t reg, uint16_t data);
    void WriteVoice(uint32_t v, uint8_t reg, uint16_t data);
    // The chip's own registers (active voices, timers, reset ...).
    void WriteChipRegister(uint8_t reg, uint8_t byte);
    // After a write of voice `v`'s voice or ramp control: its interrupt records and the line.
    void ControlWritten(uint32_t v);

    // The selected register's value as a data word (8-bit registers in the high byte), or with
    // a byte for `Value` its high byte (what the 8-bit data port reads). The registers drivers
    // poll (voice and ramp control, volume) come first, inline.
    template <typename Value>
    Value ReadRegister() {
        using namespace hw::gf1;
        constexpr bool HIGH = sizeof(Value) == 1;
        const auto byte = [](uint8_t high) {
            return static_cast<Value>(HIGH ? high : gf1::voice_registers::Byte(high));
        };
        const uint8_t reg = registerSelect_;
        const gf1::Voice& voice = voices_[voiceSelect_ & 0x1F];
        if (reg == READ_OFFSET + REG_VOICE_CONTROL) [[likely]] {
            Bring(Sight::CONTROLS);
            return byte(gf1::ControlByte(voice));
        }
        if (reg == READ_OFFSET + REG_RAMP_CONTROL) [[likely]] {
            Bring(Sight::CONTROLS);
            return byte(gf1::RampControlByte(voice));
        }
        if (reg == READ_OFFSET + REG_CURRENT_VOLUME) {
            Bring(Sight::VOICE);
            const uint16_t word = gf1::ReadVoiceRegister(voice, REG_CURRENT_VOLUME);
            return static_cast<Value>(HIGH ? word >> 8 : word);
        }
        const uint16_t word = ReadOtherRegister(reg);
        return static_cast<Value>(HIGH ? word >> 8 : word);
    }
    [[gnu::noinline]] uint16_t ReadOtherRegister(uint8_t reg);

    // --- Output ---------------------------------------------------------------------------

    bool Running() const { return (reset_ & hw::gf1::RESET_RUN) != 0; }
    bool Audible() const;
    // The frame count due by now (frames since the rate's anchor).
    uint64_t Due();
    // Plays voice `v` up to frame `target`, adding its output in when the card is audible.
    void RunVoiceTo(uint32_t v, uint64_t target);
    // Brings voice `v` (and every voice that may raise an interrupt) up to the clock.
    [[gnu::noinline]] void RenderVoiceDue(uint32_t v);
    // Brings the output up to the clock: every frame due by now is rendered, once.
    void Render() {
        if (clock_.now < renderedUntil_) return;
        RenderDue();
    }
    [[gnu::noinline]] void RenderDue();
    // A new rate starts counting frames afresh; everything before it has been rendered.
    void StartFrames(uint32_t rate);
    void WritePending();
    void WriteMixControl(uint8_t value);
    void SetActiveVoices(uint32_t count);

    // Keep the one-compare answers below in step with the counts.
    void CountsChanged() {
        renderedUntil_ = frames_.renderedSinceAnchor == due_ ? quietUntil_ : gf1::FOREVER_AGO;
    }
    void VoicesChanged(uint32_t behind) {
        behindVoices_ = behind;
        staleVoices_ = irqVoices_ != 0 ? ~0u : behind;
    }
    void TimersChanged() { nextEvent_ = std::min(timers_[0].next, timers_[1].next); }
    void ForgetSteadyControls() { steadyUntil_.fill(gf1::FOREVER_AGO); }

    // --- Interrupts, timers, reset ----------------------------------------------------------

    uint8_t IrqStatus() const;
    // Whether the line should be asserted for these status bits.
    bool LineLevel(uint8_t status) const;
    void UpdateLine();
    uint8_t AcknowledgeVoiceIrq();
    void WriteTimerData(uint8_t value);
    uint8_t ReadTimerStatus() const;
    void WriteTimerControl(uint8_t value);
    void Expire(size_t t);
    void WriteReset(uint8_t value);
    void EnterReset();

    // --- The checking build -----------------------------------------------------------------

    // At every access of the checking build: the cached answers are recomputed from the voices,
    // the timers and the counts, and the program stops at the first that disagrees. Nothing in
    // other builds.
    struct Checked {
        explicit Checked([[maybe_unused]] const Gf1& chip) {
            if constexpr (gf1::CHECKED) chip.CheckCaches();
        }
    };
    void CheckCaches() const;

    // --- State ------------------------------------------------------------------------------

    // The port interface, first: the driver's protocol touches little else.
    uint8_t voiceSelect_ = 0;
    uint8_t registerSelect_ = 0;
    uint16_t dataLatch_ = 0;
    uint32_t dramAddress_ = 0;
    const Clock& clock_;
    // The cached answers the register paths ask in one compare each, kept up to date wherever
    // the counts they come from change (and checked in the checking build):
    //   quietUntil_: until this instant no frame beyond `due_` falls due: register traffic before
    //     it needs no new count (most of it comes microseconds apart, frames some 22 apart)
    //   renderedUntil_: before it, every frame due has been rendered (quietUntil_ while
    //     frames_.renderedSinceAnchor == due_, else the beginning of time)
    //   behindVoices_: the active voices with voiceAt_[v] != due_
    //   staleVoices_: the voices an access must bring up to `due_` first (the active ones behind
    //     it; all of them while a voice may raise an interrupt)
    //   irqVoices_: the voices that may raise an interrupt (an IRQ enable bit set): never left
    //     behind
    //   flaggedVoices_: every voice with an interrupt pending is among these
    //   nextEvent_: the earlier of the timers' next expiries
    //   steadyUntil_[v]: before it (card time) voice v's control bits stay what its record holds,
    //     however far behind it is: a poll of them needs no catch-up. FOREVER_AGO when not known,
    //     and for every voice while one may raise an interrupt
    //   lineLevel_: the level last given to the interrupt line
    Nanoseconds quietUntil_ = 0;
    uint32_t staleVoices_ = 0;
    uint32_t behindVoices_ = 0;
    Nanoseconds renderedUntil_ = gf1::FOREVER_AGO;
    uint64_t due_ = 0;
    Nanoseconds nextEvent_ = NEVER;
    uint32_t irqVoices_ = 0;
    uint32_t flaggedVoices_ = 0;
    gf1::IrqBits raisedSinceLine_ = 0;
    bool lineLevel_ = false;
    std::array<Nanoseconds, hw::gf1::MAX_VOICES> steadyUntil_{};
    std::array<gf1::Voice, hw::gf1::MAX_VOICES> voices_{};
    std::array<uint64_t, hw::gf1::MAX_VOICES> voiceAt_{};  // frames each voice has played

    gf1::SoundMemory memory_;
    // The card comes up held in reset with everything quiet; the driver's reset starts it.
    uint8_t mixControl_ = hw::gf1::MIX_LINE_IN_OFF | hw::gf1::MIX_LINE_OUT_OFF;
    uint8_t irqDmaLatch_ = 0;
    uint8_t timerIndex_ = 0;
    uint8_t dmaControl_ = 0;
    uint8_t samplingControl_ = 0;
    uint8_t timerControl_ = 0;  // register 0x45
    uint8_t reset_ = 0;         // register 0x4C
    uint8_t timerStatus_ = 0;   // the 2x6 timer bits
    uint32_t activeVoices_ = hw::gf1::MIN_ACTIVE_VOICES;
    Nanoseconds runningSince_ = 0;
    std::array<gf1::Timer, 2> timers_{gf1::Timer{hw::gf1::TIMER1_STEP_NS},
                                      gf1::Timer{hw::gf1::TIMER2_STEP_NS}};
    gf1::FrameClock frames_;

    CardSettings settings_;
    std::function<void(bool)> irqLine_;
    AudioSink* sink_ = nullptr;
    std::array<int32_t, gf1::LAZY_FRAMES> left_{};  // output from frames_.renderedSinceAnchor on
    std::array<int32_t, gf1::LAZY_FRAMES> right_{};
    // Rendered, not yet written to the sink: at most a batch and one stretch of RenderDue.
    std::array<int16_t, 2 * (gf1::SINK_BATCH_FRAMES + gf1::LAZY_FRAMES)> pending_;
    size_t pendingSamples_ = 0;
};

}  // namespace machine
