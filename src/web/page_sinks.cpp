/*
 * Takes the card's stereo samples and either queues them for the page's audio or writes them to a
 * WAV file. Write does not yield; the page gets its turns from Pace, so a run that leaves Pace
 * uncalled freezes the page. Finish comes last: it sends what is still pending, or closes the file
 * and returns the first error.
 */
#include "web/page_sinks.h"

#include <emscripten.h>

#include <algorithm>

namespace web {

namespace {

// The pointer is a byte address while HEAP16 counts 16-bit elements, hence the shift. The subarray
// is a view, and Send clears the buffer right after, so the samples must be taken within this
// call.
EM_JS(void, PageAudioWrite, (const int16_t* samples, size_t frames, uint32_t rate), {
    Module.zirkPage.audioWrite(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2), rate);
});
EM_JS(double, PageAudioQueuedMs, (), { return Module.zirkPage.audioQueuedMs(); });
EM_JS(void, PageRenderProgress, (double seconds), { Module.zirkPage.renderProgress(seconds); });

constexpr int CHANNELS = 2;

}  // namespace

bool PageYield::Due() const {
    return emscripten_get_now() - lastYield_ >= YIELD_INTERVAL_MS;
}

void PageYield::Now() {
    if (Due()) For(0);
}

void PageYield::For(double ms) {
    // A sleep of 0 still goes through the browser's event loop.
    emscripten_sleep(static_cast<unsigned>(std::max(0.0, ms)));
    lastYield_ = emscripten_get_now();
}

void PageAudioSink::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    // A batch carries one rate, so samples at the old rate leave before the new one is noted.
    if (frameRate != pendingRate_) Send();
    pendingRate_ = frameRate;
    pending_.insert(pending_.end(), interleaved.begin(), interleaved.end());
}

void PageAudioSink::Send() {
    if (!pending_.empty())
        PageAudioWrite(pending_.data(), pending_.size() / CHANNELS, pendingRate_);
    pending_.clear();
}

void PageAudioSink::Pace(machine::Nanoseconds /*cardTime*/) {
    Send();
    // With 150 ms queued and a latency of 120, the run sleeps 30 ms.
    const double ahead = PageAudioQueuedMs() - latencyMs_;
    if (ahead > 0) {
        yield_.For(ahead);
    } else {
        yield_.Now();
    }
}

std::string PageAudioSink::Finish() {
    Send();
    return {};
}

void PageRenderSink::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    if (!error_.empty()) return;
    if (file_ == nullptr || (frameRate != rate_ && !heard_)) {
        // The old writer closes before the new one opens the same path.
        file_.reset();
        file_ = host::CreateWavWriter(path_, frameRate, error_);
        rate_ = frameRate;
        if (file_ == nullptr) return;
    } else if (frameRate != rate_) {
        error_ = "the card changed its rate during the render";
        return;
    }
    if (!heard_)
        heard_ = std::any_of(interleaved.begin(), interleaved.end(),
                             [](int16_t sample) { return sample != 0; });
    file_->WriteFrames(interleaved);
    if (!file_->Error().empty()) error_ = "writing the sound file failed: " + file_->Error();
}

void PageRenderSink::Pace(machine::Nanoseconds cardTime) {
    if (!yield_.Due()) return;
    PageRenderProgress(static_cast<double>(cardTime) / machine::NS_PER_SECOND);
    yield_.For(0);
}

std::string PageRenderSink::Finish() {
    file_.reset();  // completes the header
    return error_;
}

}  // namespace web
