// The emulated GF1 synthesizer of a Gravis Ultrasound: ports, registers, timers, 32 voices, sound
// memory, and the mix to stereo at the card's output rate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/io_bus.h"

namespace machine {

struct CardSettings {
    uint16_t basePort = 0x220;
    uint8_t irq = 11;
    uint32_t dramKilobytes = 1024;  // 256, 512, 768 or 1024
};

class Gf1 : public IoDevice {
public:
    // `irqLine` is told the level of the card's interrupt line whenever it changes.
    Gf1(const CardSettings& settings, const Clock& clock, std::function<void(bool)> irqLine);
    ~Gf1() override;

    const CardSettings& Settings() const;
    void Attach(IoBus& bus);
    void SetAudioSink(AudioSink* sink);

    // Timer events: the card time of the next timer expiry (NEVER if none runs), and firing
    // every expiry due up to `time`.
    Nanoseconds NextEvent() const;
    void RunEvents(Nanoseconds time);

    // Renders every frame up to the clock's now into the sink (idempotent).
    void CatchUp();

    uint32_t OutputRate() const;   // Hz, floor(617400 / active voices)
    bool InReset() const;          // register 0x4C bit 0 clear
    Nanoseconds RunningSince() const;  // card time the chip last left reset

    // Called when a running chip is put into reset (the driver stops a module), before anything
    // changes: the host takes its end-of-module screen dump here.
    std::function<void()> onEnterReset;

    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;
    uint16_t Read16(uint16_t port) override;
    void Write16(uint16_t port, uint16_t value) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace machine
