#include "host/resampler.h"

#include <algorithm>
#include <array>
#include <utility>

namespace host {

namespace {

// Output is taken from the converter in pieces of this many frames.
constexpr size_t OUTPUT_BLOCK = 4096;

}  // namespace

Resampler::Resampler(uint32_t outputRate, std::string library)
    : outputRate_(outputRate), libraryName_(std::move(library)) {}

Resampler::~Resampler() {
    if (converter_ != nullptr) soxr_->destroy(converter_);
}

void Resampler::StartRun(uint32_t inputRate) {
    // What the last run still owed, restated in the new rate's units.
    if (inputRate_ != 0) carry_ = carry_ * inputRate / inputRate_;
    inputRate_ = inputRate;
    running_ = true;
    runIn_ = 0;
    runOut_ = 0;
    if (inputRate == outputRate_) return;
    if (soxr_ == nullptr) {
        std::string reason;
        soxr_ = LoadSoxrLibrary(libraryName_, reason);
        if (soxr_ == nullptr) {
            error_ = "cannot convert the sound's rate: " + reason;
            return;
        }
    }
    soxr_io_spec_t io = soxr_->ioSpec(SOXR_INT16_I, SOXR_INT16_I);
    // No dither: the same input gives the same bytes, and silence stays silent.
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_->qualitySpec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_->runtimeSpec(1);
    soxr_error_t failure = nullptr;
    converter_ = soxr_->create(inputRate, outputRate_, CHANNELS, &failure, &io, &quality, &runtime);
    if (converter_ == nullptr) {
        error_ = std::string("cannot convert the sound's rate: ") + soxr_strerror(failure);
    }
}

void Resampler::Convert(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
    // With `in` null the converter is told that the input has ended and gives out its tail.
    const bool draining = in == nullptr;
    while (true) {
        const size_t start = out.size();
        out.resize(start + OUTPUT_BLOCK * CHANNELS);
        size_t taken = 0;
        size_t made = 0;
        soxr_error_t failure =
            soxr_->process(converter_, in, frames, &taken, out.data() + start, OUTPUT_BLOCK, &made);
        out.resize(start + made * CHANNELS);
        runOut_ += made;
        if (failure != nullptr) {
            error_ = std::string("sound rate conversion failed: ") + failure;
            return;
        }
        if (!draining) {
            in += taken * CHANNELS;
            frames -= taken;
            // Done once all input is in and the converter had room to spare.
            if (frames == 0 && made < OUTPUT_BLOCK) return;
        } else if (made == 0) {
            return;
        }
    }
}

void Resampler::EndRun(std::vector<int16_t>& out) {
    if (!running_) return;
    running_ = false;
    const size_t before = out.size();
    if (converter_ != nullptr) {
        Convert(nullptr, 0, out);
        soxr_->destroy(converter_);
        converter_ = nullptr;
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
    if (converter_ == nullptr) return;
    Convert(interleaved.data(), frames, out);
}

void Resampler::Flush(std::vector<int16_t>& out) {
    EndRun(out);
}

}  // namespace host
