// Where the card's output goes: a file, the sound device, or memory in tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/clock.h"

namespace machine {

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Signed 16-bit stereo frames, interleaved left/right, at the card's output rate of the moment
    // (it changes with the active voice count).
    virtual void Write(std::span<const int16_t> interleaved, uint32_t frameRate) = 0;
    // Called at every halt with the card time reached. A real-time sink blocks here until what it
    // holds is within its latency; an offline sink returns at once.
    virtual void Pace(Nanoseconds /*cardTime*/) {}
    // True when the sink plays in real time (the halt then also waits for the clock).
    virtual bool RealTime() const { return false; }
    // The whole emulated PC is frozen (true) or goes on again (false), from the host at a halt:
    // a real-time sink keeps what it has queued and plays nothing of it meanwhile, so that the
    // music resumes exactly where it stopped, and its pacing starts afresh on release.
    virtual void Hold(bool /*held*/) {}
    // The end of the run: hands on what the sink still holds. Returns why the sound did not all
    // arrive (a full disk, say), empty when it did.
    virtual std::string Finish() { return {}; }
};

// Keeps everything in memory, with the rate of each run of frames.
class MemorySink : public AudioSink {
  public:
    struct RateRun {
        size_t firstFrame;
        uint32_t frameRate;
    };
    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override {
        if (runs.empty() || runs.back().frameRate != frameRate) {
            runs.push_back({samples.size() / 2, frameRate});
        }
        samples.insert(samples.end(), interleaved.begin(), interleaved.end());
    }
    size_t FrameCount() const { return samples.size() / 2; }

    std::vector<int16_t> samples;
    std::vector<RateRun> runs;
};

}  // namespace machine
