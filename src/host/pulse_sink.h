// The card's output on a PulseAudio server (or PipeWire's), spoken to directly. Everything runs
// on the program's own thread: the client library's main loop is turned only from here, so there
// is no thread of ours or of the library's to wake. The server's own flow control paces the
// music: a stream whose buffer is the latency asks for room a good part of it at a time, and the
// program sleeps in the main loop's poll until such a request makes room for what it rendered.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/null_sink.h"
#include "host/pulse_library.h"
#include "host/resampler.h"
#include "machine/audio_sink.h"

namespace host {

class PulseSink : public machine::AudioSink {
  public:
    // `device` is "default" or a sink's name or description, as the server lists them; the
    // library is loaded from `library` here. nullptr and a message in `error` when there is no
    // library, no server, or no such sink.
    static std::unique_ptr<PulseSink> Open(const std::string& device, uint32_t latencyMs,
                                           std::string& error,
                                           const std::string& library = PULSE_LIBRARY_NAME);
    // Lets the server play what is queued, then leaves it.
    ~PulseSink() override;
    PulseSink(const PulseSink&) = delete;
    PulseSink& operator=(const PulseSink&) = delete;

    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override;
    // Hands the server what was rendered once it has room for all of it within the latency,
    // sleeping until then.
    void Pace(machine::Nanoseconds cardTime) override;
    bool RealTime() const override { return true; }
    // The stream is corked (the server keeps what it holds and plays silence) while held.
    void Hold(bool held) override;

    uint32_t DeviceRate() const { return deviceRate_; }
    // Times the server found the stream empty once the music had started.
    uint64_t Underruns() const { return underruns_.count; }
    // Frames lost because the server stopped taking any.
    uint64_t DroppedFrames() const { return droppedFrames_; }
    // How far the music now runs ahead of the loudspeaker, as the server counts it (what it holds
    // for the stream and its sink's own buffer) plus what waits here; nothing when the server
    // does not say. Asks the server, so it costs a round trip.
    std::optional<std::chrono::microseconds> Latency();
    // The stream's buffer as the server set it up, in bytes.
    const pa_buffer_attr& BufferAttributes() const { return attributes_; }

  private:
    PulseSink(std::shared_ptr<const PulseLibrary> pulse, uint32_t latencyMs);
    // Connects to the server and finds the sink: its name in `sinkName`, its rate in deviceRate_.
    bool Connect(const std::string& device, std::string& sinkName, std::string& error);
    bool OpenStream(const std::string& sinkName, std::string& error);
    // Turns the main loop once, sleeping up to `timeoutUs` microseconds (0: not at all) for the
    // server; false when the loop fails.
    bool Iterate(int timeoutUs);
    // Turns the main loop until `done` or `timeout`; false on timeout or failure.
    template <typename Done>
    bool IterateUntil(Done done, std::chrono::milliseconds timeout);
    // Waits for an operation of the server to end; false on timeout.
    bool Finish(pa_operation* operation, std::chrono::milliseconds timeout);
    bool Usable();
    size_t WritableFrames();
    // Hands `frames` of what waits to the server.
    void Send(size_t frames);
    std::string ServerError();

    std::shared_ptr<const PulseLibrary> pulse_;
    uint32_t latencyMs_;
    pa_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_buffer_attr attributes_{};
    uint32_t deviceRate_ = 0;
    std::unique_ptr<Resampler> resampler_;
    // Rendered at the device's rate, not yet handed to the server.
    std::vector<int16_t> waiting_;
    // Counted from the first frames handed on to the end of the music (the server also reports
    // the end of what was drained).
    struct UnderrunCount {
        bool counting = false;
        uint64_t count = 0;
    } underruns_;
    uint64_t droppedFrames_ = 0;
    // While the server takes nothing (it starves the client, or it is gone), the music is paced
    // by the wall clock and what it renders is dropped.
    bool stalled_ = false;
    size_t stallRoom_ = 0;  // the room when it stalled
    std::chrono::steady_clock::time_point lastRoom_;
    NullSink wallPace_;
};

}  // namespace host
