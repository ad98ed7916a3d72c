// Where the card's output goes in a page: to the page's audio (an AudioWorklet the page feeds),
// with the emulated PC paced by what it has played; or into a WAV file in the page's memory, as
// fast as the page can render. Either way the page gets the main thread back every few
// milliseconds, so it never stops answering.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/sound_file_writer.h"
#include "machine/audio_sink.h"

namespace web {

// Hands the main thread back to the page now and then, and for a while when asked.
class PageYield {
  public:
    // True when the page has had no turn for YIELD_INTERVAL_MS.
    bool Due() const;
    // Gives the page a turn when it is due.
    void Now();
    // Lets the page run for `ms` (at least one turn).
    void For(double ms);

    static constexpr double YIELD_INTERVAL_MS = 25;

  private:
    double lastYield_ = 0;
};

class PageAudioSink : public machine::AudioSink {
  public:
    explicit PageAudioSink(double latencyMs) : latencyMs_(latencyMs) {}

    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override;
    // Sends what the card rendered to the page, then waits while the page holds more than the
    // latency of music it has not played (played by its audio, or by the clock when it has none
    // yet).
    void Pace(machine::Nanoseconds cardTime) override;
    bool RealTime() const override { return true; }
    std::string Finish() override;

  private:
    void Send();

    double latencyMs_;
    std::vector<int16_t> pending_;
    uint32_t pendingRate_ = 0;
    PageYield yield_;
};

class PageRenderSink : public machine::AudioSink {
  public:
    explicit PageRenderSink(std::string path) : path_(std::move(path)) {}

    // The file takes the card's rate: it is opened at the first frames, and opened afresh when the
    // rate changes before anything but silence was written (the card's start-up at its reset
    // rate). A later change is an error: the page has no rate converter.
    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override;
    // Tells the page how far the render is, and lets it run now and then.
    void Pace(machine::Nanoseconds cardTime) override;
    std::string Finish() override;

    uint32_t Rate() const { return rate_; }

  private:
    std::string path_;
    std::unique_ptr<host::SoundFileWriter> file_;
    uint32_t rate_ = 0;
    bool heard_ = false;  // a frame that is not silence was written
    std::string error_;
    PageYield yield_;
};

}  // namespace web
