#include "host/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// The card renders a few milliseconds at a time; the file takes the frames in larger pieces.
constexpr size_t WRITE_BLOCK_SAMPLES = 128 * 1024;

}  // namespace

std::unique_ptr<FileSink> FileSink::Open(int fd, SoundFormat format, uint32_t rate,
                                         std::string& error) {
    if (rate == 0) {
        close(fd);
        error = "a rate of 0 Hz";
        return nullptr;
    }
    std::unique_ptr<SoundFileWriter> file = CreateSoundFileWriter(fd, format, rate, error);
    if (file == nullptr) return nullptr;
    return std::unique_ptr<FileSink>(new FileSink(std::move(file), rate));
}

std::unique_ptr<FileSink> FileSink::Create(const std::string& path, SoundFormat format,
                                           uint32_t rate, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::unique_ptr<FileSink> sink;
    if (fd < 0) {
        error = std::strerror(errno);
    } else {
        sink = Open(fd, format, rate, error);
    }
    if (sink == nullptr) error = "cannot write " + path + ": " + error;
    return sink;
}

FileSink::FileSink(std::unique_ptr<SoundFileWriter> file, uint32_t rate)
    : file_(std::move(file)), rate_(rate), resampler_(rate) {
    // Room for a block and the piece that completes it from the start: the block never moves.
    converted_.reserve(2 * WRITE_BLOCK_SAMPLES);
}

FileSink::~FileSink() {
    if (!finished_) Finish();
}

std::string FileSink::Finish() {
    if (!finished_) {
        finished_ = true;
        resampler_.Flush(converted_);
        WriteConverted();
        file_->Complete();
        Check();
    }
    return Error();
}

void FileSink::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    if (stopped_) return;
    resampler_.Process(interleaved, frameRate, converted_);
    if (converted_.size() >= WRITE_BLOCK_SAMPLES) WriteConverted();
}

void FileSink::WriteConverted() {
    const size_t frames = converted_.size() / Resampler::CHANNELS;
    if (frames > 0 && error_.empty()) {
        framesWritten_ += file_->WriteFrames(converted_);
        Check();
    }
    converted_.clear();
}

void FileSink::Check() {
    if (file_->Error().empty() || !error_.empty()) return;
    error_ = "writing the sound file failed: " + file_->Error();
    // Frames gathered for a larger write are lost with it.
    framesWritten_ = file_->FramesKept(framesWritten_);
}

}  // namespace host
