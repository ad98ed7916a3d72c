// Where the emulated card's sound goes, as the emulated PC's options say: a file, the sound
// device, or nowhere at the music's own pace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/audio_sink.h"

namespace host {

struct AudioOptions {
    std::string outputFile;          // -o: render to this file (its extension's format)
    uint32_t rate = 44100;           // --rate: the file's rate
    std::string device = "default";  // --audio: "default", a device name, or "null"
    uint32_t latencyMs = 40;         // --latency: how far the music runs ahead of the speaker
    std::string recordFile;          // --record: a copy of the real-time output, at `rate`
};

// A real-time sink whose card output also goes into a file: the sound as it was played, a stop
// or a pause included (they leave no gap in it).
class RecordingSink : public machine::AudioSink {
  public:
    RecordingSink(std::unique_ptr<machine::AudioSink> player,
                  std::unique_ptr<machine::AudioSink> file)
        : player_(std::move(player)), file_(std::move(file)) {}
    void Write(std::span<const int16_t> interleaved, uint32_t frameRate) override {
        file_->Write(interleaved, frameRate);
        player_->Write(interleaved, frameRate);
    }
    void Pace(machine::Nanoseconds cardTime) override { player_->Pace(cardTime); }
    bool RealTime() const override { return player_->RealTime(); }
    void Hold(bool held) override { player_->Hold(held); }
    // The file's failure first: it is what the user asked to keep.
    std::string Finish() override {
        const std::string file = file_->Finish();
        const std::string player = player_->Finish();
        return file.empty() ? player : file;
    }

  private:
    std::unique_ptr<machine::AudioSink> player_;
    std::unique_ptr<machine::AudioSink> file_;
};

inline constexpr const char* NULL_DEVICE = "null";

// The sink the options ask for; nullptr and one line for the user in `error` when it cannot be
// opened.
std::unique_ptr<machine::AudioSink> OpenAudioOutput(const AudioOptions& options,
                                                    std::string& error);

}  // namespace host
