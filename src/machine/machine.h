// The emulated PC: conventional memory, the I/O bus with its 8259 pair, timer counter and GF1,
// the text adapter, the keyboard, and card time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "machine/audio_sink.h"
#include "machine/clock.h"
#include "machine/gf1.h"
#include "machine/io_bus.h"
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/vga.h"
#include "machine/zeroed_bytes.h"

namespace machine {

struct MachineSettings {
    CardSettings card;
};

class Machine {
  public:
    explicit Machine(const MachineSettings& settings = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The card time of the next timer event (NEVER if none).
    Nanoseconds NextEvent() const { return gf1.NextEvent(); }
    // Card time moves on by `duration` (timer events on the way fire in order).
    void Advance(Nanoseconds duration);
    void AdvanceTo(Nanoseconds time);

    // The processor halts until the next interrupt: time jumps to the next timer event, or by
    // an idle block when none is due; the audio sink then paces a real-time run.
    void Halt();
    // How far an idle halt moves time on.
    static constexpr Nanoseconds IDLE_BLOCK = 5 * NS_PER_MS;

    // The processor's port accesses, through the bus: each says whether it may have changed what
    // the interrupt controllers would deliver (IoBus).
    template <typename Value>
    Value In(uint16_t port, bool& mayInterrupt) {
        return bus.Read<Value>(gf1, clock, port, mayInterrupt);
    }
    template <typename Value>
    bool Out(uint16_t port, Value value) {
        return bus.Write(gf1, clock, port, value);
    }

    // Renders the card's output up to now.
    void Flush();

    void SetAudioSink(AudioSink* sink);
    void SetKeySource(KeySource* source) { keySource = source; }
    // Looks for new keys at the key source.
    void PollKeys();

    // Called at every halt after time has moved (the screen's refresh, watchdogs of the host).
    std::function<void()> onHalt;

    Clock clock;
    ZeroedBytes memory{0x100000};  // conventional memory, the first megabyte
    Gf1 gf1;
    IoBus bus{gf1};  // with the card in its window
    PicPair pic;
    Pit pit;
    Vga vga;
    Keyboard keyboard;
    KeySource* keySource = nullptr;

  private:
    AudioSink* sink_ = nullptr;
};

}  // namespace machine
