// The emulated PC's output stage: a gain in dB on the card's output before it reaches the file or
// the sound device, saturating at the 16-bit limits instead of wrapping round.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/audio_sink.h"

namespace host {

class GainStage : public machine::AudioSink {
  public:
    GainStage(machine::AudioSink& next, double gainDb);

    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override;
    void Pace(machine::Nanoseconds cardTime) override { next_.Pace(cardTime); }
    bool RealTime() const override { return next_.RealTime(); }
    void Hold(bool held) override { next_.Hold(held); }
    std::string Finish() override { return next_.Finish(); }

    // Samples that were held at a limit, and all samples that passed.
    uint64_t Clipped() const { return clipped_; }
    uint64_t Samples() const { return samples_; }

  private:
    machine::AudioSink& next_;
    int64_t factor_;  // the gain as a fraction of 1 << 16
    std::vector<int16_t> scaled_;
    uint64_t clipped_ = 0;
    uint64_t samples_ = 0;
};

// "--gain 12 clipped 1.234 % of the samples", empty when nothing clipped.
std::string ClipNote(double gainDb, uint64_t clipped, uint64_t samples);

}  // namespace host
