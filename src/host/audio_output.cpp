#include "host/audio_output.h"

#include "host/file_sink.h"
#include "host/null_sink.h"
#include "host/sdl_sink.h"

namespace host {

std::unique_ptr<machine::AudioSink> OpenAudioOutput(const AudioOptions& options,
                                                    std::string& error) {
    if (!options.outputFile.empty()) {
        const SoundFormat format = FormatOfPath(options.outputFile).value_or(SoundFormat::WAV);
        return FileSink::Create(options.outputFile, format, options.rate, error);
    }
    if (options.device == NULL_DEVICE) {
        return std::make_unique<NullSink>(static_cast<machine::Nanoseconds>(options.latencyMs) *
                                          machine::NS_PER_MS);
    }
    std::unique_ptr<machine::AudioSink> sink =
        SdlSink::Open(options.device, options.latencyMs, error);
    if (sink == nullptr) {
        error = error + "; render to a file with -o FILE, or play without sound with --audio null";
    }
    return sink;
}

}  // namespace host
