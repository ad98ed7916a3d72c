#include "host/resampler.h"

#include <algorithm>
#include <array>

namespace host {

Resampler::Resampler(uint32_t outputRate) : outputRate_(outputRate) {}

void Resampler::StartRun(uint32_t inputRate) {
    // What the last run still owed, restated in the new rate's units.
    if (inputRate_ != 0) carry_ = carry_ * inputRate / inputRate_;
    inputRate_ = inputRate;
    running_ = true;
    runIn_ = 0;
    runOut_ = 0;
    if (inputRate != outputRate_)
        converter_ = std::make_unique<RateConverter>(inputRate, outputRate_);
}

void Resampler::EndRun(std::vector<int16_t>& out) {
    if (!running_) return;
    running_ = false;
    const size_t before = out.size();
    if (converter_ != nullptr) {
        converter_->Drain(out);
        runOut_ += (out.size() - before) / CHANNELS;
        converter_.reset();
    }
    // The converter rounds each run's length on its own; make it the exact share instead. The
    // difference is a frame at most: the last frame is repeated or dropped, which cannot click.
    const uint64_t owed = carry_ + runIn_ * outputRate_;
    const uint64_t wanted = owed / inputRate_;
    carry_ = owed % inputRate_;
    if (runOut_ > wanted) {
        const size_t drop = std::min<size_t>(runOut_ - wanted, (out.size() - before) / CHANNELS);
        out.resize(out.size() - drop * CHANNELS);
    } else if (runOut_ < wanted) {
        std::array<int16_t, CHANNELS> last{};
        if (out.size() >= CHANNELS) std::copy(out.end() - CHANNELS, out.end(), last.begin());
        const size_t start = out.size();
        out.resize(start + (wanted - runOut_) * CHANNELS);
        for (size_t i = start; i < out.size(); i += CHANNELS) {
            std::copy(last.begin(), last.end(), out.begin() + i);
        }
    }
}

void Resampler::Process(std::span<const int16_t> interleaved, uint32_t inputRate,
                        std::vector<int16_t>& out) {
    if (inputRate == 0) return;
    if (!running_ || inputRate != inputRate_) {
        EndRun(out);
        StartRun(inputRate);
    }
    const size_t frames = interleaved.size() / CHANNELS;
    runIn_ += frames;
    if (inputRate == outputRate_) {
        out.insert(out.end(), interleaved.begin(), interleaved.begin() + frames * CHANNELS);
        runOut_ += frames;
        return;
    }
    const size_t before = out.size();
    converter_->Process(interleaved.data(), frames, out);
    runOut_ += (out.size() - before) / CHANNELS;
}

void Resampler::Flush(std::vector<int16_t>& out) {
    EndRun(out);
}

}  // namespace host
