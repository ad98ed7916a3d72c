// The emulated GF1 synthesizer of a Gravis Ultrasound: ports, registers, timers, 32 voices, sound
// memory, and the mix to stereo at the card's output rate.
//
// Every access to the card's ports comes in through one door (In8, Out8, In16, Out16, by port
// number): the port is decoded once, the chip is brought as far up to date as the access can see
// (Bring, the one catch-up rule), and the access is made. The bus calls the door directly; the
// driver's protocol (register select, data, sound-memory address and data, polls of a voice) runs
// through its first cases, inline, each a compare of the port's offset from the door's base, and
// everything else out of line, decoded by that offset (as are the accesses the bus's device table
// sends while its window onto the door is shut).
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

// What an access through the card's door did, as the bus and the platform need to know it.
enum class Access : uint8_t {
    NOT_MINE,  // no port of the card: nothing was done
    QUIET,     // a port of the card; only its latches moved, never its interrupt line
    BUSY,      // a port of the card; the chip may have moved its interrupt line
};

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
    const Clock& CardClock() const { return clock_; }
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

    // The bus's device table's way in, by port number: the accesses of a shut window (a trace
    // records them, or another device holds one of the card's ports). Straight to the decode.
    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;
    uint16_t Read16(uint16_t port) override;
    void Write16(uint16_t port, uint16_t value) override;

    // The door: the bus's window onto the card. The bus opens it at the card's base port while
    // the card answers every one of its ports untraced, and shuts it otherwise.
    void OpenDoor(uint16_t base) { SetDoor(base); }
    void ShutDoor() { SetDoor(SHUT_DOOR); }
    bool DoorOpen() const { return doorBase_ != SHUT_DOOR; }

    // Every access of an open window, by port number, at the time of `clock` (the card's, named
    // by its owner: the machine's member is at a known place, so that the access loads no
    // reference, and only an access that needs the time reads it). The port's offset from the
    // door's base is taken once; the driver's protocol (register select, data, sound-memory
    // address and data, polls of a voice) is matched inline, each a compare with a constant, and
    // everything else goes out of line, to the decode by offset. Each access says what it did
    // (see Access): NOT_MINE, with nothing done, for a port that is none of the card's and for
    // every port while the door is shut (the bus then asks its device table).
    gf1::Access In8(uint32_t port, uint8_t& value, const Clock& clock) {
        const Checked checked(*this, clock);
        using namespace hw::gf1;
        const uint32_t offset = port - doorBase_;
        if (offset == PORT_DATA_HIGH) [[likely]]
            return ReadRegister(value, clock.now);
        if (offset == PORT_MIX_CONTROL) [[likely]]
            return ReadMixControl(value);
        if (offset == PORT_DRAM_DATA) [[likely]]
            return PeekDram(value);
        return InAt8(offset, value);
    }
    gf1::Access Out8(uint32_t port, uint8_t value, const Clock& clock) {
        const Checked checked(*this, clock);
        // Every register access selects first.
        using namespace hw::gf1;
        const uint32_t offset = port - doorBase_;
        if (offset == PORT_REGISTER_SELECT) [[likely]]
            return WriteRegisterSelect(value);
        // The rest of the driver's protocol: data, sound memory (the upload's byte), voice select.
        if (offset == PORT_DATA_HIGH) [[likely]]
            return WriteHigh(value);
        if (offset == PORT_DRAM_DATA) [[likely]]
            return PokeDram(value, clock.now);
        if (offset == PORT_VOICE_SELECT) [[likely]]
            return WriteVoiceSelect(value);
        return OutAt8(offset, value);
    }
    gf1::Access In16(uint32_t port, uint16_t& value, const Clock& clock) {
        const Checked checked(*this, clock);
        const uint32_t offset = port - doorBase_;
        if (offset == hw::gf1::PORT_DATA_LOW) [[likely]]
            return ReadRegister(value, clock.now);
        return InAt16(offset, value);
    }
    gf1::Access Out16(uint32_t port, uint16_t value, const Clock& clock) {
        const Checked checked(*this, clock);
        const uint32_t offset = port - doorBase_;
        if (offset == hw::gf1::PORT_DATA_LOW) [[likely]]
            return WriteWord(value);
        return OutAt16(offset, value);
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
    // to date with any voice, so its interrupt is never late. QUIET when nothing was due: the
    // interrupt line cannot have moved.
    gf1::Access Bring(Sight sight) { return Bring(sight, clock_.now); }
    gf1::Access Bring(Sight sight, Nanoseconds now) {
        const uint32_t v = voice_;
        switch (sight) {
            case Sight::NOTHING: return gf1::Access::QUIET;
            case Sight::CONTROLS:
                // Drivers poll these until a ramp or a sample ends, and mostly find them unchanged:
                // the voice's steady record answers first.
                if (now < steadyUntil_[v] || Current(v, now)) [[likely]]
                    return gf1::Access::QUIET;
                BringControls();
                return gf1::Access::BUSY;
            case Sight::VOICE:
                if (Current(v, now)) return gf1::Access::QUIET;
                RenderVoiceDue();
                return gf1::Access::BUSY;
            case Sight::OUTPUT:
                if (now < renderedUntil_) [[likely]]
                    return gf1::Access::QUIET;
                RenderDue();
                return gf1::Access::BUSY;
        }
        return gf1::Access::BUSY;
    }
    // Voice `v` has nothing due at `now`.
    bool Current(uint32_t v, Nanoseconds now) const {
        return now < quietUntil_ && ((staleVoices_ >> v) & 1) == 0;
    }
    // Brings the selected voice up to date and notes how long its control bits hold from there.
    // (Neither this nor RenderVoiceDue takes the voice: a hot path then sets up no argument.)
    [[gnu::noinline]] void BringControls();

    // --- Ports and registers ----------------------------------------------------------------

    // The base port of an open door. A shut door's is beyond every port, so that no port is at a
    // card offset from it.
    static constexpr uint32_t SHUT_DOOR = 0x20000;
    void SetDoor(uint32_t base) { doorBase_ = base; }

    // The decode of every port by its offset from the base, at the clock's now, out of line: the
    // ports the door does not take inline, and those of the device table. NOT_MINE for an offset
    // that is none of the card's. A 16-bit access to any port but the data port is two byte
    // accesses, low byte first.
    [[gnu::noinline]] gf1::Access InAt8(uint32_t offset, uint8_t& value);
    [[gnu::noinline]] gf1::Access OutAt8(uint32_t offset, uint8_t value);
    [[gnu::noinline]] gf1::Access InAt16(uint32_t offset, uint16_t& value);
    [[gnu::noinline]] gf1::Access OutAt16(uint32_t offset, uint16_t value);

    // The ports' accesses that the door takes inline.
    gf1::Access ReadMixControl(uint8_t& value) {
        Bring(Sight::NOTHING);  // reads only pass time: drivers' delays
        value = gf1::OPEN_BUS;
        return gf1::Access::QUIET;
    }
    gf1::Access PeekDram(uint8_t& value) {
        Bring(Sight::NOTHING);  // what sound memory holds is not played output
        value = memory_.Peek(DramAddress());
        return gf1::Access::QUIET;
    }
    gf1::Access PokeDram(uint8_t value, Nanoseconds now) {
        // The byte may be one a voice plays: frames due use the old one.
        const gf1::Access access = Bring(Sight::OUTPUT, now);
        memory_.Poke(DramAddress(), value);
        return access;
    }
    gf1::Access WriteRegisterSelect(uint8_t reg) {
        Bring(Sight::NOTHING);
        SelectRegister(reg);
        return gf1::Access::QUIET;
    }
    gf1::Access WriteVoiceSelect(uint8_t value) {
        Bring(Sight::NOTHING);
        voiceSelect_ = value;
        voice_ = value & 0x1F;
        return gf1::Access::QUIET;
    }

    // The register select and the data latch. A write of the high data byte executes with the
    // latch's low byte (0 after a select, else the last low byte written), and every write that
    // reaches the high byte replaces it: only the low byte outlives an access, so only it is
    // kept, in one word with the select (the select in bits 7..0, the latch's low byte in bits
    // 23..16). A select is then one store of a constant; a data write loads the word for the
    // register anyway and stores it back with the latch.
    uint8_t SelectedRegister() const { return static_cast<uint8_t>(selectAndLatch_); }
    void SelectRegister(uint8_t reg) { selectAndLatch_ = reg; }
    void LatchLow(uint8_t byte) {
        selectAndLatch_ = (selectAndLatch_ & 0xFFu) | (uint32_t{byte} << 16);
    }
    void LatchWord(uint16_t data) { LatchLow(static_cast<uint8_t>(data)); }
    // The data word a write of `high` to the high data byte executes with.
    uint16_t LatchedWith(uint8_t high) const {
        return static_cast<uint16_t>(((selectAndLatch_ >> 16) & 0x00FF) | (high << 8));
    }

    // Always within the address bits (the high part is stored in place, 4 bits wide): sound
    // memory's own masking then costs nothing.
    uint32_t DramAddress() const {
        const uint32_t address = dramHigh_ | dramLow_;
        if (address > gf1::ADDRESS_MASK) __builtin_unreachable();
        return address;
    }

    // A write that reaches the selected register: through the 16-bit data port with its word,
    // through the high data byte with `high` over the latch's low byte. Sample uploads set the
    // sound-memory address before every byte, the low word through the 16-bit port and the high
    // byte through the 8-bit one: those two registers come first, each port asking its own
    // first, and only move the address. The address's high register takes only bits 11..8 of
    // the word, all in the high byte: that write leaves the latch out.
    gf1::Access WriteWord(uint16_t data) {
        using namespace hw::gf1;
        LatchWord(data);
        const uint8_t reg = SelectedRegister();
        if (reg == REG_DRAM_ADDRESS_LOW) [[likely]]
            return WriteDramLow(data);
        if (reg == REG_DRAM_ADDRESS_HIGH) return WriteDramHigh(static_cast<uint8_t>(data >> 8));
        WriteOtherRegister(reg, data);
        return gf1::Access::BUSY;
    }
    gf1::Access WriteHigh(uint8_t high) {
        using namespace hw::gf1;
        const uint8_t reg = SelectedRegister();
        if (reg == REG_DRAM_ADDRESS_HIGH) [[likely]]
            return WriteDramHigh(high);
        const uint16_t data = LatchedWith(high);
        if (reg == REG_DRAM_ADDRESS_LOW) return WriteDramLow(data);
        WriteOtherRegister(reg, data);
        return gf1::Access::BUSY;
    }
    gf1::Access WriteDramLow(uint16_t data) {
        Bring(Sight::NOTHING);
        dramLow_ = data;
        return gf1::Access::QUIET;
    }
    gf1::Access WriteDramHigh(uint8_t high) {
        Bring(Sight::NOTHING);
        dramHigh_ = uint32_t{high & 0x0Fu} << 16;
        return gf1::Access::QUIET;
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
    gf1::Access ReadRegister(Value& value, Nanoseconds now) {
        using namespace hw::gf1;
        constexpr bool HIGH = sizeof(Value) == 1;
        const auto byte = [](uint8_t high) {
            return static_cast<Value>(HIGH ? high : gf1::voice_registers::Byte(high));
        };
        const auto fromWord = [](uint16_t word) {
            return static_cast<Value>(HIGH ? word >> 8 : word);
        };
        const uint8_t reg = SelectedRegister();
        const gf1::Voice& voice = voices_[voice_];
        if (reg == READ_OFFSET + REG_VOICE_CONTROL) [[likely]] {
            const gf1::Access access = Bring(Sight::CONTROLS, now);
            value = byte(gf1::ControlByte(voice));
            return access;
        }
        if (reg == READ_OFFSET + REG_RAMP_CONTROL) [[likely]] {
            const gf1::Access access = Bring(Sight::CONTROLS, now);
            value = byte(gf1::RampControlByte(voice));
            return access;
        }
        if (reg == READ_OFFSET + REG_CURRENT_VOLUME) {
            const gf1::Access access = Bring(Sight::VOICE, now);
            value = fromWord(gf1::ReadVoiceRegister(voice, REG_CURRENT_VOLUME));
            return access;
        }
        value = fromWord(ReadOtherRegister(reg));
        return gf1::Access::BUSY;
    }
    [[gnu::noinline]] uint16_t ReadOtherRegister(uint8_t reg);

    // --- Output ---------------------------------------------------------------------------

    bool Running() const { return (reset_ & hw::gf1::RESET_RUN) != 0; }
    bool Audible() const;
    // The frame count due by now (frames since the rate's anchor).
    uint64_t Due();
    // Plays voice `v` up to frame `target`, adding its output in when the card is audible.
    void RunVoiceTo(uint32_t v, uint64_t target);
    // Brings the selected voice (and every voice that may raise an interrupt) up to the clock.
    [[gnu::noinline]] void RenderVoiceDue();
    // Brings the output up to the clock: every frame due by now is rendered, once.
    void Render() { Bring(Sight::OUTPUT); }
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
            if constexpr (gf1::CHECKED) chip.CheckCaches(chip.clock_.now);
        }
        // An access told the clock: its time must be the card's.
        Checked([[maybe_unused]] const Gf1& chip, [[maybe_unused]] const Clock& clock) {
            if constexpr (gf1::CHECKED) chip.CheckCaches(clock.now);
        }
    };
    void CheckCaches(Nanoseconds now) const;

    // --- State ------------------------------------------------------------------------------

    // The port interface, first: the driver's protocol touches little else.
    uint32_t doorBase_ = SHUT_DOOR;
    // Words, not bytes: to the compiler a byte store may change anything, so the program's
    // variables would be loaded afresh after every select.
    uint16_t voiceSelect_ = 0;
    uint16_t voice_ = 0;           // the voice it selects: voiceSelect_ & 1Fh
    uint32_t selectAndLatch_ = 0;  // the register select and the data latch's low byte
    // The sound-memory address, its low 16 bits and its high 4 (in place) apart: each register
    // write is one store, so that an upload's address writes do not wait on one another.
    uint16_t dramLow_ = 0;
    uint32_t dramHigh_ = 0;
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
