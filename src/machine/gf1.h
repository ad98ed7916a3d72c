// The emulated GF1 synthesizer of a Gravis Ultrasound: ports, registers, timers, 32 voices, sound
// memory, and the mix to stereo at the card's output rate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/gf1_state.h"  // CardSettings
#include "machine/io_bus.h"

namespace machine {

class Gf1 final : public IoDevice {
  public:
    // `irqLine` is told the level of the card's interrupt line whenever it changes.
    Gf1(const CardSettings& settings, const Clock& clock, std::function<void(bool)> irqLine);
    ~Gf1() override;

    const CardSettings& Settings() const { return state_->settings; }
    void Attach(IoBus& bus);
    void SetAudioSink(AudioSink* sink);

    // Timer events: the card time of the next timer expiry (NEVER if none runs), and firing
    // every expiry due up to `time`.
    Nanoseconds NextEvent() const { return state_->NextEvent(); }
    void RunEvents(Nanoseconds time);

    // Renders every frame up to the clock's now into the sink (idempotent).
    void CatchUp();

    uint32_t OutputRate() const;       // Hz, floor(617400 / active voices)
    bool InReset() const;              // register 0x4C bit 0 clear
    Nanoseconds RunningSince() const;  // card time the chip last left reset

    // Called when a running chip is put into reset (the driver stops a module), before anything
    // changes: the host takes its end-of-module screen dump here.
    std::function<void()> onEnterReset;

    uint8_t Read8(uint16_t port) override { return Read8At(Offset(port)); }
    void Write8(uint16_t port, uint8_t value) override { Write8At(Offset(port), value); }
    uint16_t Read16(uint16_t port) override { return Read16At(Offset(port)); }
    void Write16(uint16_t port, uint16_t value) override { Write16At(Offset(port), value); }

    // The same by the port's offset from the base (0..0Fh, 100h..10Fh), for a caller that knows
    // where the card is. The driver's protocol runs through the first cases, inline; the card's
    // other ports are out of line.
    uint8_t Read8At(uint32_t offset) {
        gf1::CardState& s = *state_;
        switch (offset) {
            case hw::gf1::PORT_DATA_HIGH: return static_cast<uint8_t>(s.ReadRegister() >> 8);
            case hw::gf1::PORT_DRAM_DATA: return s.memory.Peek(s.dramAddress);
            case hw::gf1::PORT_MIX_CONTROL: return gf1::OPEN_BUS;  // a read only passes time
            default: return ReadOther8(offset);
        }
    }
    void Write8At(uint32_t offset, uint8_t value) {
        gf1::CardState& s = *state_;
        switch (offset) {
            case hw::gf1::PORT_REGISTER_SELECT:
                s.registerSelect = value;
                s.dataLatch = 0;
                break;
            case hw::gf1::PORT_DATA_HIGH:
                s.dataLatch = static_cast<uint16_t>((s.dataLatch & 0x00FF) | (value << 8));
                s.WriteRegister(onEnterReset);
                break;
            case hw::gf1::PORT_DRAM_DATA: s.PokeDram(value); break;
            case hw::gf1::PORT_VOICE_SELECT: s.voiceSelect = value; break;
            default: WriteOther8(offset, value); break;
        }
    }
    uint16_t Read16At(uint32_t offset) {
        if (offset == hw::gf1::PORT_DATA_LOW) return state_->ReadRegister();
        const uint8_t low = Read8At(offset);
        return static_cast<uint16_t>(low | (Read8At(offset + 1) << 8));
    }
    void Write16At(uint32_t offset, uint16_t value) {
        if (offset == hw::gf1::PORT_DATA_LOW) {
            state_->dataLatch = value;
            state_->WriteRegister(onEnterReset);
            return;
        }
        Write8At(offset, static_cast<uint8_t>(value));
        Write8At(offset + 1, static_cast<uint8_t>(value >> 8));
    }

    // The commonest accesses when they need nothing more than a register of the port interface:
    // register and voice select, the sound-memory address and data, a voice register read with
    // nothing due. False, with nothing changed, when the access needs the whole path above. They
    // call nothing, so that a caller with a quick way through stays free of saved registers.
    bool QuickWrite8At(uint32_t offset, uint8_t value) {
        gf1::CardState& s = *state_;
        // In the order of how often they come: every register access selects first.
        if (offset == hw::gf1::PORT_REGISTER_SELECT) [[likely]] {
            s.registerSelect = value;
            s.dataLatch = 0;
            return true;
        }
        if (offset == hw::gf1::PORT_DATA_HIGH) {
            return s.QuickWriteRegister(
                static_cast<uint16_t>((s.dataLatch & 0x00FF) | (value << 8)));
        }
        if (offset == hw::gf1::PORT_DRAM_DATA) return s.QuickPokeDram(value);
        if (offset == hw::gf1::PORT_VOICE_SELECT) {
            s.voiceSelect = value;
            return true;
        }
        return false;
    }
    bool QuickWrite16At(uint32_t offset, uint16_t value) {
        return offset == hw::gf1::PORT_DATA_LOW && state_->QuickWriteRegister(value);
    }
    // `now` is the clock's time: a caller that has just set it spares the load through it.
    bool QuickRead8At(uint32_t offset, uint8_t& value, Nanoseconds now) {
        gf1::CardState& s = *state_;
        switch (offset) {
            case hw::gf1::PORT_DATA_HIGH: return s.QuickReadRegister<true>(value, now);
            case hw::gf1::PORT_DRAM_DATA: value = s.memory.Peek(s.dramAddress); return true;
            case hw::gf1::PORT_MIX_CONTROL: value = gf1::OPEN_BUS; return true;
            default: return false;
        }
    }
    bool QuickRead16At(uint32_t offset, uint16_t& value, Nanoseconds now) {
        return offset == hw::gf1::PORT_DATA_LOW && state_->QuickReadRegister<false>(value, now);
    }
    bool QuickRead8At(uint32_t offset, uint8_t& value) {
        return QuickRead8At(offset, value, state_->clock.now);
    }
    bool QuickRead16At(uint32_t offset, uint16_t& value) {
        return QuickRead16At(offset, value, state_->clock.now);
    }

  private:
    uint16_t Offset(uint16_t port) const {
        return static_cast<uint16_t>(port - state_->settings.basePort);
    }
    [[gnu::noinline]] uint8_t ReadOther8(uint32_t offset);
    [[gnu::noinline]] void WriteOther8(uint32_t offset, uint8_t value);

    std::unique_ptr<gf1::CardState> state_;
};

}  // namespace machine
