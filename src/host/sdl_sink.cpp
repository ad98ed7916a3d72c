#include "host/sdl_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace host {

namespace {

using std::chrono::steady_clock;

// The device's rate when it states none.
constexpr int FALLBACK_RATE = 48000;
// How long the device may take no frames before the music goes on without it.
constexpr auto STALL_TIMEOUT = std::chrono::seconds(3);
// The longest wait for one call of the device before looking again.
constexpr Uint32 DEVICE_CALL_WAIT_MS = 20;
// The stall is also counted in waits, so that a process stopped in the middle of one (SIGSTOP)
// does not find its device stalled when it goes on.
constexpr int STALL_WAITS =
    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(STALL_TIMEOUT).count() /
                     DEVICE_CALL_WAIT_MS);

// Sound libraries beneath SDL (ALSA above all) print their failures to standard error while SDL
// looks for a device; the user gets one line from us instead.
class QuietStandardError {
  public:
    QuietStandardError() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_;
};

std::string SdlError(const SdlLibrary& sdl) {
    const char* text = sdl.GetError();
    return text != nullptr && text[0] != '\0' ? text : "no reason given";
}

std::string DeviceList(const SdlLibrary& sdl) {
    std::string list;
    const int count = sdl.GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = sdl.GetAudioDeviceName(i, 0);
        if (name == nullptr) continue;
        list += list.empty() ? "" : ", ";
        list += std::string("'") + name + "'";
    }
    return list.empty() ? "none" : list;
}

// The device's own rate, so that SDL itself converts nothing; false when the name is unknown.
bool PreferredRate(const SdlLibrary& sdl, const char* name, int& rate) {
    SDL_AudioSpec spec{};
    rate = FALLBACK_RATE;
    if (name == nullptr) {
        char* defaultName = nullptr;
        if (sdl.GetDefaultAudioInfo(&defaultName, &spec, 0) == 0) {
            sdl.Free(defaultName);
            if (spec.freq > 0) rate = spec.freq;
        }
        return true;
    }
    const int count = sdl.GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* candidate = sdl.GetAudioDeviceName(i, 0);
        if (candidate == nullptr || std::strcmp(candidate, name) != 0) continue;
        if (sdl.GetAudioDeviceSpec(i, 0, &spec) == 0 && spec.freq > 0) rate = spec.freq;
        return true;
    }
    return false;
}

// A device buffer of about half the latency, as a power of two. The sound server asks for a
// buffer at a time and wakes (and wakes us) about twice a buffer: larger buffers cost it less.
// The ring then holds most of the rest of the latency (see Start).
uint16_t BufferFrames(int rate, uint32_t latencyMs) {
    const uint64_t half = static_cast<uint64_t>(rate) * latencyMs / 2000;
    return static_cast<uint16_t>(std::bit_ceil(std::clamp<uint64_t>(half, 256, 8192)));
}

}  // namespace

std::unique_ptr<SdlSink> SdlSink::Open(const std::string& device, uint32_t latencyMs,
                                       std::string& error, const std::string& library) {
    std::string loadError;
    std::shared_ptr<const SdlLibrary> sdlShared = SdlLibrary::Load(library, loadError);
    if (sdlShared == nullptr) {
        error = "no sound device (" + loadError + ")";
        return nullptr;
    }
    const SdlLibrary& sdl = *sdlShared;
    // The host handles its own signals and keys; SDL is only the sound device here.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "ZIRK");
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "music");
    const QuietStandardError quiet;
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = "no sound device (" + SdlError(sdl) + ")";
        return nullptr;
    }
    // From here on the sink's destructor leaves SDL's audio again.
    std::unique_ptr<SdlSink> sink(new SdlSink(std::move(sdlShared), latencyMs));
    const char* name = device.empty() || device == "default" ? nullptr : device.c_str();
    int rate = FALLBACK_RATE;
    if (!PreferredRate(sdl, name, rate)) {
        error = "no sound device named '" + device + "' (there are: " + DeviceList(sdl) + ")";
        return nullptr;
    }
    sink->deviceCalled_ = sdl.CreateSemaphore(0);
    if (sink->deviceCalled_ == nullptr) {
        error = "cannot wait for the sound device (" + SdlError(sdl) + ")";
        return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Resampler::CHANNELS;
    wanted.samples = BufferFrames(rate, latencyMs);
    wanted.callback = &SdlSink::FillDeviceBuffer;
    wanted.userdata = sink.get();
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id =
        sdl.OpenAudioDevice(name, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
        error = "cannot open the sound device " + (name ? "'" + device + "' " : std::string()) +
                "(" + SdlError(sdl) + ")";
        return nullptr;
    }
    sink->Start(id, static_cast<uint32_t>(obtained.freq), obtained.samples);
    return sink;
}

SdlSink::SdlSink(std::shared_ptr<const SdlLibrary> sdl, uint32_t latencyMs)
    : sdl_(std::move(sdl)),
      latencyMs_(latencyMs),
      wallPace_(static_cast<machine::Nanoseconds>(latencyMs) * machine::NS_PER_MS) {}

void SdlSink::Start(uint32_t device, uint32_t deviceRate, uint32_t bufferFrames) {
    device_ = device;
    deviceRate_ = deviceRate;
    bufferFrames_ = bufferFrames;
    // The latency less half the device's buffer (the music then runs as far ahead as it did
    // with buffers of a quarter of the latency), but never less than a buffer: the program
    // renders on while the ring holds no more than this, so the device always finds a buffer's
    // worth when it calls.
    const auto latency = static_cast<size_t>(static_cast<uint64_t>(deviceRate) * latencyMs_ / 1000);
    latencyFrames_ =
        std::max<size_t>(latency > bufferFrames / 2 ? latency - bufferFrames / 2 : 0, bufferFrames);
    resampler_ = std::make_unique<Resampler>(deviceRate);
    // Room for half a second beyond the latency, so that a busy moment of the program never
    // has to wait for the device.
    ring_ = std::make_unique<FrameRing>(
        std::max<size_t>(deviceRate / 2 + latencyFrames_ + 2 * bufferFrames, 4 * latencyFrames_));
    // The device was opened paused; from here on its thread runs the callback.
    sdl_->PauseAudioDevice(device_, 0);
}

SdlSink::~SdlSink() {
    if (device_ != 0) {
        resampler_->Flush(converted_);
        ring_->Push(converted_);
        playing_.store(false, std::memory_order_relaxed);
        // Let the device play out what is queued, and its own buffers after that.
        if (!stalled_ && WaitUntilRingHolds(0)) {
            std::this_thread::sleep_for(std::chrono::microseconds(
                2'000'000ull * bufferFrames_ / std::max<uint32_t>(deviceRate_, 1)));
        }
        if (stalled_) {
            // A device that takes nothing may hang in its sound server, and closing it would wait
            // for that forever. Stop the calls instead (pausing only waits for a call that is
            // running) and leave the device, and SDL with it, to the end of the process.
            sdl_->PauseAudioDevice(device_, 1);
            sdl_->DestroySemaphore(static_cast<SDL_sem*>(deviceCalled_));
            sdl_->LeaveRunning();
            return;
        }
        sdl_->CloseAudioDevice(device_);
    }
    if (deviceCalled_ != nullptr) sdl_->DestroySemaphore(static_cast<SDL_sem*>(deviceCalled_));
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSink::FillDeviceBuffer(void* self, uint8_t* stream, int length) {
    SdlSink& sink = *static_cast<SdlSink*>(self);
    const std::span<int16_t> out(reinterpret_cast<int16_t*>(stream),
                                 static_cast<size_t>(length) / sizeof(int16_t));
    const size_t wanted = out.size() / FrameRing::CHANNELS;
    const size_t got = sink.ring_->Pop(out);
    // Wakes the program's thread if it waits for room; posting never blocks.
    sink.sdl_->SemPost(static_cast<SDL_sem*>(sink.deviceCalled_));
    if (got == wanted) return;
    std::fill(out.begin() + static_cast<ptrdiff_t>(got * FrameRing::CHANNELS), out.end(), 0);
    if (sink.playing_.load(std::memory_order_relaxed)) {
        sink.underruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

bool SdlSink::DeviceMoved() {
    const size_t consumed = ring_->Consumed();
    if (consumed == lastConsumed_) return false;
    lastConsumed_ = consumed;
    stalled_ = false;
    return true;
}

bool SdlSink::WaitUntilRingHolds(size_t frames) {
    auto lastMove = steady_clock::now();
    int quietWaits = 0;
    DeviceMoved();
    while (true) {
        const size_t held = ring_->Size();
        if (held <= frames) return true;
        // The device takes a buffer at a time: sleep until its next call.
        sdl_->SemWaitTimeout(static_cast<SDL_sem*>(deviceCalled_), DEVICE_CALL_WAIT_MS);
        const auto now = steady_clock::now();
        if (DeviceMoved()) {
            lastMove = now;
            quietWaits = 0;
        } else if (++quietWaits >= STALL_WAITS && now - lastMove >= STALL_TIMEOUT) {
            stalled_ = true;
            return false;
        }
    }
}

void SdlSink::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    resampler_->Process(interleaved, frameRate, converted_);
    std::span<const int16_t> rest(converted_);
    while (!rest.empty()) {
        const size_t pushed = ring_->Push(rest);
        rest = rest.subspan(pushed * FrameRing::CHANNELS);
        if (rest.empty()) break;
        const size_t room = std::min(rest.size() / FrameRing::CHANNELS, ring_->Capacity() / 2);
        if ((stalled_ && !DeviceMoved()) || !WaitUntilRingHolds(ring_->Capacity() - room)) {
            droppedFrames_ += rest.size() / FrameRing::CHANNELS;
            break;
        }
    }
    if (!converted_.empty()) playing_.store(true, std::memory_order_relaxed);
    converted_.clear();
}

void SdlSink::Hold(bool held) {
    if (device_ != 0) sdl_->PauseAudioDevice(device_, held ? 1 : 0);
}

void SdlSink::Pace(machine::Nanoseconds cardTime) {
    if (stalled_ && !DeviceMoved()) {
        wallPace_.Pace(cardTime);
        return;
    }
    if (!WaitUntilRingHolds(latencyFrames_)) wallPace_.Pace(cardTime);
}

}  // namespace host
