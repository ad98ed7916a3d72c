// Real-time pacing by the wall clock with no sound: the music runs at its own speed on a machine
// without a sound device.
#pragma once

#include <functional>

#include "machine/audio_sink.h"
#include "machine/clock.h"

namespace host {

// The wall clock as the pacing sees it; tests give a scripted one.
struct WallClock {
    std::function<machine::Nanoseconds()> now;
    std::function<void(machine::Nanoseconds)> sleepUntil;
};
// steady_clock, in nanoseconds since an arbitrary start.
WallClock SteadyWallClock();

class NullSink : public machine::AudioSink {
  public:
    explicit NullSink(machine::Nanoseconds latency, WallClock wall = SteadyWallClock());

    void Write(std::span<const int16_t>, uint32_t) override {}
    // Sleeps until the card is no more than the latency ahead of an imagined loudspeaker that
    // plays card time at wall-clock speed.
    void Pace(machine::Nanoseconds cardTime) override;
    bool RealTime() const override { return true; }
    // The loudspeaker starts again from the card time of the next halt.
    void Hold(bool held) override;

  private:
    machine::Nanoseconds latency_;
    WallClock wall_;
    // The loudspeaker plays card time `cardAnchor_` at wall time `wallAnchor_`. When the card
    // falls behind (the program was busy), the loudspeaker has nothing to play: it waits for the
    // card, as a device does on underrun, so the music never races to catch up.
    bool started_ = false;
    machine::Nanoseconds wallAnchor_ = 0;
    machine::Nanoseconds cardAnchor_ = 0;
};

}  // namespace host
