#include "host/file_sink.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace host {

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
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = Resampler::CHANNELS;
    info.format = (IsFlacName(path) ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    if (sf_format_check(&info) == 0) {
        error = "cannot write " + path + ": " + std::to_string(rate) + " Hz is not a rate for it";
        return nullptr;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    return std::unique_ptr<FileSink>(new FileSink(file, rate));
}

FileSink::FileSink(SNDFILE* file, uint32_t rate) : file_(file), resampler_(rate) {}

FileSink::~FileSink() {
    resampler_.Flush(converted_);
    WriteConverted();
    sf_write_sync(file_);
    sf_close(file_);
}

void FileSink::Write(std::span<const int16_t> interleaved, uint32_t frameRate) {
    resampler_.Process(interleaved, frameRate, converted_);
    WriteConverted();
}

void FileSink::WriteConverted() {
    const sf_count_t frames = static_cast<sf_count_t>(converted_.size() / Resampler::CHANNELS);
    if (frames > 0 && error_.empty()) {
        const sf_count_t written = sf_writef_short(file_, converted_.data(), frames);
        framesWritten_ += static_cast<uint64_t>(std::max<sf_count_t>(written, 0));
        if (written != frames)
            error_ = std::string("writing the sound file failed: ") + sf_strerror(file_);
    }
    converted_.clear();
}

}  // namespace host
