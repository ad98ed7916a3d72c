// The card's output on the sound device, through SDL2's pull callback. The program's thread
// converts the card's rate to the device's and fills a lock-free ring; the device's thread only
// drains it, and plays silence when it runs dry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_ring.h"
#include "host/null_sink.h"
#include "host/resampler.h"
#include "host/sdl_library.h"
#include "machine/audio_sink.h"

namespace host {

class SdlSink : public machine::AudioSink {
  public:
    // `device` is a name SDL offers or "default"; SDL itself is loaded from `library` here. nullptr
    // and a message in `error` when no device can be opened.
    static std::unique_ptr<SdlSink> Open(const std::string& device, uint32_t latencyMs,
                                         std::string& error,
                                         const std::string& library = SDL_LIBRARY_NAME);
    // Lets the device play what is queued, then closes it.
    ~SdlSink() override;

    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override;
    // Blocks until the ring holds no more than the latency.
    void Pace(machine::Nanoseconds cardTime) override;
    bool RealTime() const override { return true; }
    // The device is paused (it plays silence and takes nothing from the ring) while held.
    void Hold(bool held) override;

    uint32_t DeviceRate() const { return deviceRate_; }
    // Times the device found the ring short once the music had started.
    uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // Frames lost because the device stopped taking any.
    uint64_t DroppedFrames() const { return droppedFrames_; }

  private:
    SdlSink(std::shared_ptr<const SdlLibrary> sdl, uint32_t latencyMs);
    // Sets up the ring and the converter for the device as opened, and starts it.
    void Start(uint32_t device, uint32_t deviceRate, uint32_t bufferFrames);
    static void FillDeviceBuffer(void* self, uint8_t* stream, int length);
    // Waits while the ring holds more than `frames`; false (and stalled) when the device stops
    // taking frames for a while.
    bool WaitUntilRingHolds(size_t frames);
    bool DeviceMoved();

    std::shared_ptr<const SdlLibrary> sdl_;
    uint32_t latencyMs_;
    uint32_t device_ = 0;
    uint32_t deviceRate_ = 0;
    uint32_t bufferFrames_ = 0;
    size_t latencyFrames_ = 0;
    std::unique_ptr<Resampler> resampler_;
    std::unique_ptr<FrameRing> ring_;
    std::vector<int16_t> converted_;
    uint64_t droppedFrames_ = 0;
    // While the device takes nothing (a sound server that starves a client, a device gone), the
    // music is paced by the wall clock and what does not fit in the ring is dropped.
    bool stalled_ = false;
    size_t lastConsumed_ = 0;
    NullSink wallPace_;
    // Shared with the device's thread.
    std::atomic<bool> playing_{false};  // set by the first frames, cleared at the close
    std::atomic<uint64_t> underruns_{0};
    void* deviceCalled_ = nullptr;  // an SDL semaphore the device posts at each call
};

}  // namespace host
