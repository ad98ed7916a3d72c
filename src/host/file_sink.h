// The card's output written to a 16-bit stereo WAV file (or FLAC, for a name ending in ".flac"),
// at one rate for the whole run, as fast as the host can render.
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
    // Creates or truncates `path`; nullptr and a message in `error` when it cannot.
    static std::unique_ptr<FileSink> Open(const std::string& path, uint32_t rate,
                                          std::string& error);
    // Writes what the converter still holds (unless Finish did) and closes the file.
    ~FileSink() override;

    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override;
    bool RealTime() const override { return false; }
    // Writes what the converter still holds; the error, if any write failed.
    std::string Finish() override;

    // Empty unless a write failed (a full disk: later frames are then dropped) or the rate
    // conversion did.
    const std::string& Error() const { return error_.empty() ? resampler_.Error() : error_; }

  private:
    FileSink(std::unique_ptr<SoundFileWriter> file, uint32_t rate);
    void WriteConverted();

    std::unique_ptr<SoundFileWriter> file_;
    Resampler resampler_;
    std::vector<int16_t> converted_;
    std::string error_;
    bool finished_ = false;
};

// True when `path` names a FLAC file (its name ends in ".flac", in any case).
bool IsFlacName(const std::string& path);

}  // namespace host
