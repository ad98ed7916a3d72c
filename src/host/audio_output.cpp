#include "host/audio_output.h"

#include <cstdlib>

#include "host/file_sink.h"
#include "host/null_sink.h"
#include "host/pulse_sink.h"
#include "host/sdl_sink.h"

namespace host {

namespace {

std::unique_ptr<machine::AudioSink> CreateFile(const std::string& path, uint32_t rate,
                                               std::string& error) {
    return FileSink::Create(path, FormatOfPath(path).value_or(SoundFormat::WAV), rate, error);
}

std::unique_ptr<machine::AudioSink> OpenPlayer(const AudioOptions& options, std::string& error) {
    if (options.device == NULL_DEVICE) {
        return std::make_unique<NullSink>(static_cast<machine::Nanoseconds>(options.latencyMs) *
                                          machine::NS_PER_MS);
    }
    // A PulseAudio server (or PipeWire's) is spoken to directly: fewer wake-ups for the player
    // and the server than through SDL. SDL_AUDIODRIVER asks for one of SDL's drivers instead;
    // without a server, or a sink of the name asked for, SDL finds the device.
    const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
    if (sdlDriver == nullptr || sdlDriver[0] == '\0') {
        std::string pulseError;
        std::unique_ptr<machine::AudioSink> pulse =
            PulseSink::Open(options.device, options.latencyMs, pulseError);
        if (pulse != nullptr) return pulse;
    }
    std::unique_ptr<machine::AudioSink> sink =
        SdlSink::Open(options.device, options.latencyMs, error);
    if (sink == nullptr) {
        error = error + "; render to a file with -o FILE, or play without sound with --audio null";
    }
    return sink;
}

}  // namespace

std::unique_ptr<machine::AudioSink> OpenAudioOutput(const AudioOptions& options,
                                                    std::string& error) {
    if (!options.outputFile.empty()) return CreateFile(options.outputFile, options.rate, error);
    // The file first: a name that cannot be written refuses the run before a device is opened.
    std::unique_ptr<machine::AudioSink> record;
    if (!options.recordFile.empty()) {
        record = CreateFile(options.recordFile, options.rate, error);
        if (record == nullptr) return nullptr;
    }
    std::unique_ptr<machine::AudioSink> player = OpenPlayer(options, error);
    if (player == nullptr || record == nullptr) return player;
    return std::make_unique<RecordingSink>(std::move(player), std::move(record));
}

}  // namespace host
