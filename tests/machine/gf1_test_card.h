// A GF1 on its own bus with a clock, an in-memory sink and a recorded interrupt line, poked the
// way the driver pokes it: voice select at 3x2, register select at 3x3, 16-bit data at 3x4, 8-bit
// data at 3x5, sound memory through registers 43h/44h and the data port 3x7.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hw/gf1.h"
#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/gf1.h"
#include "machine/io_bus.h"

namespace gf1test {

namespace reg = hw::gf1;
using machine::Nanoseconds;

// The register pair of a sound-memory address with a 9-bit fraction.
struct AddressForm {
    uint16_t high;
    uint16_t low;
};
constexpr AddressForm FormOf(uint32_t address, uint32_t fraction = 0) {
    return {static_cast<uint16_t>((address >> 7) & 0x1FFF),
            static_cast<uint16_t>(((address & 0x7F) << 9) | (fraction & 0x1FF))};
}
// A 16-bit voice addresses sample (P - bank) / 2 of the bank holding byte address P.
constexpr uint32_t WideAddress(uint32_t byteAddress) {
    return (byteAddress & 0xC0000) | ((byteAddress & 0x3FFFF) >> 1);
}

// fc for one sample per frame.
inline constexpr uint16_t FC_ONE = 1024;

class TestCard {
  public:
    explicit TestCard(machine::CardSettings settings = {})
        : gf1(settings, clock,
              [this](bool level) {
                  line = level;
                  lineChanges.push_back({clock.now, level});
              }),
          base(settings.basePort) {
        gf1.Attach(bus);
        gf1.SetAudioSink(&sink);
    }

    // --- Ports and registers, as the driver does it ----------------------------------------
    void Out8(uint16_t offset, uint8_t value) { bus.Write8(Port(offset), value); }
    uint8_t In8(uint16_t offset) { return bus.Read8(Port(offset)); }
    void SelectVoice(uint8_t voice) { Out8(reg::PORT_VOICE_SELECT, voice); }
    void Write8(uint8_t r, uint8_t value) {
        Out8(reg::PORT_REGISTER_SELECT, r);
        Out8(reg::PORT_DATA_HIGH, value);
    }
    void Write16(uint8_t r, uint16_t value) {
        Out8(reg::PORT_REGISTER_SELECT, r);
        bus.Write16(Port(reg::PORT_DATA_LOW), value);
    }
    uint8_t Read8(uint8_t r) {
        Out8(reg::PORT_REGISTER_SELECT, r);
        return In8(reg::PORT_DATA_HIGH);
    }
    uint16_t Read16(uint8_t r) {
        Out8(reg::PORT_REGISTER_SELECT, r);
        return bus.Read16(Port(reg::PORT_DATA_LOW));
    }
    void Poke(uint32_t address, uint8_t value) {
        Write16(reg::REG_DRAM_ADDRESS_LOW, static_cast<uint16_t>(address));
        Write8(reg::REG_DRAM_ADDRESS_HIGH, static_cast<uint8_t>((address >> 16) & 0x0F));
        Out8(reg::PORT_DRAM_DATA, value);
    }
    uint8_t Peek(uint32_t address) {
        Write16(reg::REG_DRAM_ADDRESS_LOW, static_cast<uint16_t>(address));
        Write8(reg::REG_DRAM_ADDRESS_HIGH, static_cast<uint8_t>((address >> 16) & 0x0F));
        return In8(reg::PORT_DRAM_DATA);
    }
    void PokeBytes(uint32_t address, std::span<const int8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) Poke(address + i, static_cast<uint8_t>(bytes[i]));
    }
    void PokeWords(uint32_t address, std::span<const int16_t> words) {
        for (size_t i = 0; i < words.size(); ++i) {
            Poke(address + 2 * i, static_cast<uint8_t>(words[i] & 0xFF));
            Poke(address + 2 * i + 1, static_cast<uint8_t>((words[i] >> 8) & 0xFF));
        }
    }
    void WriteAddress(uint8_t highRegister, uint32_t address, uint32_t fraction = 0) {
        const AddressForm form = FormOf(address, fraction);
        Write16(highRegister, form.high);
        Write16(static_cast<uint8_t>(highRegister + 1), form.low);
    }
    uint32_t ReadPosition() {  // 20.9
        const uint32_t high = Read16(reg::REG_CURRENT_HIGH + reg::READ_OFFSET);
        const uint32_t low = Read16(reg::REG_CURRENT_LOW + reg::READ_OFFSET);
        return ((high & 0x1FFF) << 16) | low;
    }

    // Takes the chip out of reset with the DAC on and the output and latches enabled, with
    // `voices` active (the output rate follows).
    void Start(uint32_t voices = 14) {
        Write8(reg::REG_RESET, 0x00);
        Write8(reg::REG_RESET, reg::RESET_RUN | reg::RESET_DAC_ENABLE | reg::RESET_IRQ_ENABLE);
        Write8(reg::REG_ACTIVE_VOICES, static_cast<uint8_t>((voices - 1) | 0xC0));
        Out8(reg::PORT_MIX_CONTROL, reg::MIX_LATCHES_ENABLE);
    }

    struct VoiceSetup {
        uint8_t voice = 0;
        uint8_t mode = 0;  // voice control: loop, bidirectional, 16-bit, IRQ
        uint16_t fc = FC_ONE;
        uint32_t position = 0;  // byte address (16-bit voices: translated)
        uint32_t fraction = 0;
        uint32_t loopStart = 0;
        uint32_t end = 0;
        uint16_t volume = 0xF000;  // amplitude 1/2
        uint8_t pan = 0;           // full left
    };
    void Play(const VoiceSetup& v) {
        SelectVoice(v.voice);
        Write8(reg::REG_VOICE_CONTROL, 0x03);
        Write8(reg::REG_RAMP_CONTROL, 0x03);
        Write16(reg::REG_FREQUENCY, v.fc);
        WriteAddress(reg::REG_CURRENT_HIGH, v.position, v.fraction);
        WriteAddress(reg::REG_START_HIGH, v.loopStart);
        WriteAddress(reg::REG_END_HIGH, v.end);
        Write16(reg::REG_CURRENT_VOLUME, v.volume);
        Write8(reg::REG_PAN, v.pan);
        Write8(reg::REG_VOICE_CONTROL, v.mode);
    }

    // --- Time ------------------------------------------------------------------------------
    // Moves card time as the machine does, firing timer events on the way.
    void AdvanceTo(Nanoseconds time) {
        while (gf1.NextEvent() <= time) {
            clock.now = gf1.NextEvent();
            gf1.RunEvents(clock.now);
        }
        clock.now = time;
    }
    void Advance(Nanoseconds duration) { AdvanceTo(clock.now + duration); }

    // The card time at which the sink holds `frames` frames. Frames are counted from the last
    // rate change; a test that changes the rate after time 0 sets rateAnchor and anchorFrames.
    Nanoseconds TimeOfFrame(uint64_t frames) const {
        const uint64_t rate = gf1.OutputRate();
        const uint64_t since = frames - anchorFrames;
        return rateAnchor +
               static_cast<Nanoseconds>((since * machine::NS_PER_SECOND + rate - 1) / rate);
    }
    // Renders `frames` more frames into the sink and returns them (interleaved left, right).
    std::vector<int16_t> Render(uint64_t frames) {
        gf1.CatchUp();
        const size_t first = sink.samples.size();
        AdvanceTo(std::max(clock.now, TimeOfFrame(sink.FrameCount() + frames)));
        gf1.CatchUp();
        return {sink.samples.begin() + static_cast<std::ptrdiff_t>(first), sink.samples.end()};
    }
    static std::vector<int16_t> Left(const std::vector<int16_t>& frames) { return Side(frames, 0); }
    static std::vector<int16_t> Right(const std::vector<int16_t>& frames) {
        return Side(frames, 1);
    }

    machine::Clock clock;
    machine::MemorySink sink;
    machine::Gf1 gf1;
    machine::IoBus bus{gf1};
    uint16_t base;
    bool line = false;
    struct LineChange {
        Nanoseconds at;
        bool level;
    };
    std::vector<LineChange> lineChanges;

  private:
    uint16_t Port(uint16_t offset) const { return static_cast<uint16_t>(base + offset); }
    static std::vector<int16_t> Side(const std::vector<int16_t>& frames, size_t side) {
        std::vector<int16_t> out;
        for (size_t i = side; i < frames.size(); i += 2) out.push_back(frames[i]);
        return out;
    }

  public:
    Nanoseconds rateAnchor = 0;
    uint64_t anchorFrames = 0;
};

}  // namespace gf1test
