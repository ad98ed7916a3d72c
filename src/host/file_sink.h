// The card's output written to a 16-bit stereo sound file at one rate for the whole run, as fast
// as the host can render.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/resampler.h"
#include "host/sound_file_writer.h"
#include "machine/audio_sink.h"

namespace host {

class FileSink : public machine::AudioSink {
  public:
    // A file of `format` on `fd` (taken over); nullptr and a message in `error` when it cannot.
    static std::unique_ptr<FileSink> Open(int fd, SoundFormat format, uint32_t rate,
                                          std::string& error);
    // The same, creating or truncating `path`; the message names it.
    static std::unique_ptr<FileSink> Create(const std::string& path, SoundFormat format,
                                            uint32_t rate, std::string& error);
    // Writes what the converter still holds (unless Finish did) and closes the file.
    ~FileSink() override;

    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override;
    bool RealTime() const override { return false; }
    // Writes what the converter and the file still hold; the error, if any write failed.
    std::string Finish() override;

    // About how many frames the run will write (see SoundFileWriter::ExpectFrames).
    void ExpectFrames(uint64_t frames) { file_->ExpectFrames(frames); }

    // Takes no more frames: what comes after a stop is not part of the render.
    void StopTaking() { stopped_ = true; }

    // Frames handed to the file so far (the latest are held until a larger piece is ready).
    uint64_t FramesWritten() const { return framesWritten_; }
    uint32_t Rate() const { return rate_; }
    // Empty unless a write failed (a full disk: later frames are then dropped).
    const std::string& Error() const { return error_; }

  private:
    FileSink(std::unique_ptr<SoundFileWriter> file, uint32_t rate);
    void WriteConverted();
    // Takes the file's error, once there is one.
    void Check();

    std::unique_ptr<SoundFileWriter> file_;
    uint32_t rate_;
    Resampler resampler_;
    std::vector<int16_t> converted_;
    uint64_t framesWritten_ = 0;
    std::string error_;
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace host
