#include "host/pulse_sink.h"

#include <algorithm>

namespace host {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr size_t CHANNELS = Resampler::CHANNELS;
constexpr size_t FRAME_BYTES = CHANNELS * sizeof(int16_t);
// How long connecting, finding the sink and opening the stream may take.
constexpr milliseconds CONNECT_TIMEOUT{5000};
// How long the server may make no room before the music goes on without it.
constexpr auto STALL_TIMEOUT = std::chrono::seconds(3);
// The longest sleep in the main loop before looking at the time again, in microseconds.
constexpr int ROOM_WAIT_US = 100'000;
// The smallest request of the server for room, as a part of the latency. The server splits
// the latency into the sink's own buffer, which it fills a buffer at a time, and the stream's
// queue, keeping two requests' worth of it spare: small requests leave the sink the larger
// part, so that the server wakes (and wakes us) less often, each time for more. On a null sink
// an eighth made a fifth fewer context switches in the server than the usual quarter.
constexpr uint32_t REQUEST_PART = 8;

struct SinkSearch {
    std::string wanted;  // a name or description; empty takes the first sink offered
    bool done = false;
    bool found = false;
    std::string name;
    uint32_t rate = 0;
    std::string offered;  // the sinks seen, for a message
};

void OnSinkInfo(pa_context*, const pa_sink_info* info, int last, void* userdata) {
    SinkSearch& search = *static_cast<SinkSearch*>(userdata);
    if (last != 0 || info == nullptr) {
        search.done = true;
        return;
    }
    const std::string name = info->name != nullptr ? info->name : "";
    const std::string description = info->description != nullptr ? info->description : "";
    search.offered += search.offered.empty() ? "" : ", ";
    search.offered += "'" + name + "'";
    if (search.found) return;
    if (search.wanted.empty() || search.wanted == name || search.wanted == description) {
        search.found = true;
        search.name = name;
        search.rate = info->sample_spec.rate;
    }
}

template <typename Count>
void OnUnderflow(pa_stream*, void* userdata) {
    Count& underruns = *static_cast<Count*>(userdata);
    if (underruns.counting) underruns.count++;
}

}  // namespace

std::unique_ptr<PulseSink> PulseSink::Open(const std::string& device, uint32_t latencyMs,
                                           std::string& error, const std::string& library) {
    std::string loadError;
    std::shared_ptr<const PulseLibrary> pulse = PulseLibrary::Load(library, loadError);
    if (pulse == nullptr) {
        error = "no PulseAudio (" + loadError + ")";
        return nullptr;
    }
    std::unique_ptr<PulseSink> sink(new PulseSink(std::move(pulse), latencyMs));
    std::string sinkName;
    if (!sink->Connect(device, sinkName, error) || !sink->OpenStream(sinkName, error)) {
        return nullptr;
    }
    return sink;
}

PulseSink::PulseSink(std::shared_ptr<const PulseLibrary> pulse, uint32_t latencyMs)
    : pulse_(std::move(pulse)),
      latencyMs_(latencyMs),
      wallPace_(static_cast<machine::Nanoseconds>(latencyMs) * machine::NS_PER_MS) {}

PulseSink::~PulseSink() {
    if (stream_ != nullptr && Usable() && !stalled_) {
        // All that is left, past the latency if need be, then the time to play it out.
        resampler_->Flush(waiting_);
        Send(waiting_.size() / CHANNELS);
        underruns_.counting = false;
        Finish(pulse_->StreamDrain(stream_, nullptr, nullptr), milliseconds(2 * latencyMs_ + 1000));
    }
    if (stream_ != nullptr) {
        pulse_->StreamDisconnect(stream_);
        pulse_->StreamUnref(stream_);
    }
    if (context_ != nullptr) {
        pulse_->ContextDisconnect(context_);
        pulse_->ContextUnref(context_);
    }
    if (mainloop_ != nullptr) pulse_->MainloopFree(mainloop_);
}

std::string PulseSink::ServerError() {
    return pulse_->StrError(pulse_->ContextErrno(context_));
}

bool PulseSink::Iterate(int timeoutUs) {
    return pulse_->MainloopPrepare(mainloop_, timeoutUs) >= 0 &&
           pulse_->MainloopPoll(mainloop_) >= 0 && pulse_->MainloopDispatch(mainloop_) >= 0;
}

template <typename Done>
bool PulseSink::IterateUntil(Done done, milliseconds timeout) {
    const auto end = steady_clock::now() + timeout;
    while (!done()) {
        if (steady_clock::now() >= end || !Iterate(ROOM_WAIT_US)) return false;
    }
    return true;
}

bool PulseSink::Finish(pa_operation* operation, milliseconds timeout) {
    if (operation == nullptr) return false;
    const bool done = IterateUntil(
        [&] { return pulse_->OperationGetState(operation) != PA_OPERATION_RUNNING; }, timeout);
    pulse_->OperationUnref(operation);
    return done;
}

bool PulseSink::Connect(const std::string& device, std::string& sinkName, std::string& error) {
    mainloop_ = pulse_->MainloopNew();
    if (mainloop_ != nullptr)
        context_ = pulse_->ContextNew(pulse_->MainloopGetApi(mainloop_), "ZIRK");
    if (context_ == nullptr) {
        error = "cannot start a PulseAudio client";
        return false;
    }
    // No server is started for us: without one, the sound goes through SDL.
    if (pulse_->ContextConnect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = "no PulseAudio server (" + ServerError() + ")";
        return false;
    }
    const auto settled = [&] {
        const pa_context_state_t state = pulse_->ContextGetState(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!IterateUntil(settled, CONNECT_TIMEOUT) ||
        pulse_->ContextGetState(context_) != PA_CONTEXT_READY) {
        error = "no PulseAudio server (" + ServerError() + ")";
        return false;
    }
    const bool byDefault = device.empty() || device == "default";
    SinkSearch search;
    if (!byDefault) search.wanted = device;
    pa_operation* operation =
        byDefault
            ? pulse_->ContextGetSinkInfoByName(context_, "@DEFAULT_SINK@", &OnSinkInfo, &search)
            : pulse_->ContextGetSinkInfoList(context_, &OnSinkInfo, &search);
    if (!Finish(operation, CONNECT_TIMEOUT) || !search.done || !search.found || search.rate == 0) {
        error = byDefault ? "no PulseAudio sink"
                          : "no PulseAudio sink named '" + device + "' (there are: " +
                                (search.offered.empty() ? "none" : search.offered) + ")";
        return false;
    }
    sinkName = search.name;
    deviceRate_ = search.rate;
    return true;
}

bool PulseSink::OpenStream(const std::string& sinkName, std::string& error) {
    const pa_sample_spec spec{PA_SAMPLE_S16NE, deviceRate_, static_cast<uint8_t>(CHANNELS)};
    stream_ = pulse_->StreamNew(context_, "music", &spec, nullptr);
    if (stream_ == nullptr) {
        error = "cannot open a PulseAudio stream (" + ServerError() + ")";
        return false;
    }
    pulse_->StreamSetUnderflowCallback(stream_, &OnUnderflow<UnderrunCount>, &underruns_);
    // The whole latency is the stream's buffer, the sink's part of it included (the server
    // splits it): what the listener hears is that far behind what was handed on.
    const uint32_t latencyBytes =
        static_cast<uint32_t>(static_cast<uint64_t>(deviceRate_) * latencyMs_ / 1000 * FRAME_BYTES);
    pa_buffer_attr wanted{};
    wanted.maxlength = static_cast<uint32_t>(-1);
    wanted.tlength = latencyBytes;
    wanted.prebuf = static_cast<uint32_t>(-1);
    wanted.minreq = latencyBytes / REQUEST_PART / FRAME_BYTES * FRAME_BYTES;
    wanted.fragsize = static_cast<uint32_t>(-1);
    if (pulse_->StreamConnectPlayback(stream_, sinkName.c_str(), &wanted, PA_STREAM_ADJUST_LATENCY,
                                      nullptr, nullptr) < 0) {
        error = "cannot open a PulseAudio stream (" + ServerError() + ")";
        return false;
    }
    const auto settled = [&] {
        const pa_stream_state_t state = pulse_->StreamGetState(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (!IterateUntil(settled, CONNECT_TIMEOUT) ||
        pulse_->StreamGetState(stream_) != PA_STREAM_READY) {
        error = "cannot open a PulseAudio stream (" + ServerError() + ")";
        return false;
    }
    attributes_ = *pulse_->StreamGetBufferAttr(stream_);
    resampler_ = std::make_unique<Resampler>(deviceRate_);
    lastRoom_ = steady_clock::now();
    return true;
}

bool PulseSink::Usable() {
    return pulse_->ContextGetState(context_) == PA_CONTEXT_READY &&
           pulse_->StreamGetState(stream_) == PA_STREAM_READY;
}

size_t PulseSink::WritableFrames() {
    const size_t bytes = pulse_->StreamWritableSize(stream_);
    return bytes == static_cast<size_t>(-1) ? 0 : bytes / FRAME_BYTES;
}

void PulseSink::Send(size_t frames) {
    if (frames == 0) return;
    if (pulse_->StreamWrite(stream_, waiting_.data(), frames * FRAME_BYTES, nullptr, 0,
                            PA_SEEK_RELATIVE) == 0) {
        underruns_.counting = true;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<ptrdiff_t>(frames * CHANNELS));
    // The library sends from its main loop: turn it now, not at the next halt.
    Iterate(0);
}

void PulseSink::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    resampler_->Process(interleaved, frameRate, waiting_);
}

void PulseSink::Hold(bool held) {
    if (stream_ == nullptr) return;
    pa_operation* operation = pulse_->StreamCork(stream_, held ? 1 : 0, nullptr, nullptr);
    if (operation != nullptr) pulse_->OperationUnref(operation);
    Iterate(0);
    if (!held) lastRoom_ = steady_clock::now();
}

void PulseSink::Pace(machine::Nanoseconds cardTime) {
    // Takes in the server's requests since the last halt.
    const bool alive = Iterate(0) && Usable();
    if (alive && stalled_ && WritableFrames() > stallRoom_) {
        stalled_ = false;
        lastRoom_ = steady_clock::now();
    }
    const size_t buffer = attributes_.tlength / FRAME_BYTES;
    const size_t request = std::max<size_t>(attributes_.minreq / FRAME_BYTES, 1);
    const size_t start = attributes_.prebuf / FRAME_BYTES;
    while (alive && !stalled_) {
        const size_t waiting = waiting_.size() / CHANNELS;
        const size_t room = WritableFrames();
        const size_t queued = buffer - std::min(room, buffer);
        if (waiting <= room) {
            // All of it fits within the latency. It goes once it is a good part of a request
            // (fewer, larger writes), or at once when the server's queue runs low.
            if (2 * waiting >= request || 2 * queued <= buffer || queued < start) Send(waiting);
            return;
        }
        // More than the room: what fits goes when the server waits for it to start playing or
        // its queue is half empty (a program that renders more than the latency at a time).
        // Then sleep until the server asks for more.
        if (queued < start || 2 * queued <= buffer) Send(room);
        const size_t before = WritableFrames();
        if (!Iterate(ROOM_WAIT_US) || !Usable()) break;
        const auto now = steady_clock::now();
        if (WritableFrames() > before) {
            lastRoom_ = now;
        } else if (now - lastRoom_ >= STALL_TIMEOUT) {
            stalled_ = true;
            stallRoom_ = before;
        }
    }
    // The server takes nothing: the music goes on by the wall clock without it, until the
    // server makes room again.
    stalled_ = true;
    droppedFrames_ += waiting_.size() / CHANNELS;
    waiting_.clear();
    wallPace_.Pace(cardTime);
}

std::optional<std::chrono::microseconds> PulseSink::Latency() {
    if (stream_ == nullptr || !Usable() ||
        !Finish(pulse_->StreamUpdateTimingInfo(stream_, nullptr, nullptr), CONNECT_TIMEOUT)) {
        return std::nullopt;
    }
    pa_usec_t usec = 0;
    int negative = 0;
    if (pulse_->StreamGetLatency(stream_, &usec, &negative) < 0) return std::nullopt;
    const uint64_t waiting = waiting_.size() / CHANNELS * 1'000'000ull / deviceRate_;
    return std::chrono::microseconds((negative != 0 ? 0 : usec) + waiting);
}

}  // namespace host
