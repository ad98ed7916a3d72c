// `--start SECONDS`: each module begins that far into its music. Until then the emulated PC runs
// as fast as it can with its sound dropped (and, in real time, no screen drawn), then the sound
// goes on exactly as an uninterrupted run makes it.
#pragma once

#include "host/song_watch.h"
#include "machine/audio_sink.h"

namespace host {

class StartSkip : public machine::AudioSink {
  public:
    StartSkip(machine::AudioSink& inner, SongWatch& watch, machine::Nanoseconds start)
        : inner_(inner), watch_(watch), start_(start), dropping_(start > 0) {}

    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override;
    // Called at each halt once the card has handed over every frame due: the cut falls on the
    // first halt at or past the start point of the module's music (from its first tick).
    void Pace(machine::Nanoseconds cardTime) override;
    bool RealTime() const override { return inner_.RealTime(); }
    void Hold(bool held) override { inner_.Hold(held); }
    std::string Finish() override { return inner_.Finish(); }

    // The music is being skipped: nothing is heard or shown.
    bool Dropping() const { return dropping_; }

  private:
    machine::AudioSink& inner_;
    SongWatch& watch_;
    machine::Nanoseconds start_;
    bool dropping_;
    int cutModule_ = 0;                       // the module whose start point was reached
    machine::Nanoseconds droppingSince_ = 0;  // card time the dropping began
    machine::Nanoseconds skipped_ = 0;        // card time dropped so far, kept from the pacing
};

}  // namespace host
