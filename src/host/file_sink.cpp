#include "host/file_sink.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// The card renders a few milliseconds at a time; the file takes the frames in larger pieces.
constexpr size_t WRITE_BLOCK_SAMPLES = 128 * 1024;

}  // namespace

bool IsFlacName(const std::string& path) {
    static constexpr std::string_view EXTENSION = ".flac";
    if (path.size() < EXTENSION.size()) return false;
    return std::equal(
        EXTENSION.begin(), EXTENSION.end(), path.end() - EXTENSION.size(),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::unique_ptr<FileSink> FileSink::Open(const std::string& path, uint32_t rate,
                                         std::string& error) {
    if (rate == 0) {
        error = "cannot write " + path + ": a rate of 0 Hz";
        return nullptr;
    }
    std::string reason;
    std::unique_ptr<SoundFileWriter> file = IsFlacName(path) ? CreateFlacWriter(path, rate, reason)
                                                             : CreateWavWriter(path, rate, reason);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + reason;
        return nullptr;
    }
    return std::unique_ptr<FileSink>(new FileSink(std::move(file), rate));
}

FileSink::FileSink(std::unique_ptr<SoundFileWriter> file, uint32_t rate)
    : file_(std::move(file)), resampler_(rate) {}

FileSink::~FileSink() {
    if (!finished_) Finish();
}

std::string FileSink::Finish() {
    if (!finished_) {
        finished_ = true;
        resampler_.Flush(converted_);
        WriteConverted();
    }
    return Error();
}

void FileSink::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    resampler_.Process(interleaved, frameRate, converted_);
    if (converted_.size() >= WRITE_BLOCK_SAMPLES) WriteConverted();
}

void FileSink::WriteConverted() {
    const size_t frames = converted_.size() / Resampler::CHANNELS;
    if (frames > 0 && error_.empty()) {
        file_->WriteFrames(converted_);
        if (!file_->Error().empty()) error_ = "writing the sound file failed: " + file_->Error();
    }
    converted_.clear();
}

}  // namespace host
