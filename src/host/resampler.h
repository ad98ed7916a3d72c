// Converts the card's output (signed 16-bit stereo at a rate that changes module by module) to one
// fixed rate for a file or a sound device, a run of frames at one rate at a time (see
// host/rate_converter.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/rate_converter.h"

namespace host {

class Resampler {
  public:
    static constexpr unsigned CHANNELS = 2;

    explicit Resampler(uint32_t outputRate);
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    uint32_t OutputRate() const { return outputRate_; }

    // Converts interleaved frames at `inputRate` and appends the result to `out`. When the rate
    // differs from the last call's, the old converter is drained first, so no input is lost and
    // each run of frames keeps its exact duration. Frames at the output rate pass through
    // untouched.
    void Process(std::span<const int16_t> interleaved, uint32_t inputRate,
                 std::vector<int16_t>& out);
    // The end of the input: appends what the converter still holds.
    void Flush(std::vector<int16_t>& out);

  private:
    void StartRun(uint32_t inputRate);
    void EndRun(std::vector<int16_t>& out);

    const uint32_t outputRate_;
    std::unique_ptr<RateConverter> converter_;  // for a run at another rate than the output's
    uint32_t inputRate_ = 0;  // of the current run, or of the last one once it ended
    bool running_ = false;
    // The current run of frames at one input rate: frames in and out so far.
    uint64_t runIn_ = 0;
    uint64_t runOut_ = 0;
    // What earlier runs owed the output, in units of 1/inputRate_ output frames: each run gives
    // floor((carry + in x outputRate) / inputRate) frames, so durations add up exactly.
    uint64_t carry_ = 0;
};

}  // namespace host
