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
};

inline constexpr const char* NULL_DEVICE = "null";

// The sink the options ask for; nullptr and one line for the user in `error` when it cannot be
// opened.
std::unique_ptr<machine::AudioSink> OpenAudioOutput(const AudioOptions& options,
                                                    std::string& error);

}  // namespace host
