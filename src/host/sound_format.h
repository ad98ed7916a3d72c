// The kinds of sound file an offline render writes: WAV by ZIRK itself, the others through
// libsndfile. Chosen by the output name's extension or by --format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class SoundFormat { WAV, FLAC, OGG, OPUS, MP3, AIFF };

struct SoundFormatInfo {
    SoundFormat format;
    std::string_view name;       // for --format, and the extension of a batch render's files
    std::string_view extension;  // another extension that names it, or empty
    std::string_view title;      // as messages show it
};

inline constexpr std::array<SoundFormatInfo, 6> SOUND_FORMATS = {{
    {SoundFormat::WAV, "wav", "wave", "WAV"},
    {SoundFormat::FLAC, "flac", "", "FLAC"},
    {SoundFormat::OGG, "ogg", "oga", "Ogg Vorbis"},
    {SoundFormat::OPUS, "opus", "", "Opus"},
    {SoundFormat::MP3, "mp3", "", "MP3"},
    {SoundFormat::AIFF, "aiff", "aif", "AIFF"},
}};

const SoundFormatInfo& FormatInfo(SoundFormat format);
// A --format name or an extension (without its dot), in any case.
std::optional<SoundFormat> FormatNamed(std::string_view name);
// The format a file name's extension names; nullopt when it has none or one no format has.
std::optional<SoundFormat> FormatOfPath(const std::string& path);
// The extension of `path` after its last dot ("" when it has none).
std::string ExtensionOf(const std::string& path);
// "wav, flac, ogg, opus, mp3 or aiff", each name after `prefix`.
std::string FormatNames(std::string_view prefix = "");

// The rate a format is written at unless --rate says otherwise: Opus knows no 44100 Hz.
uint32_t DefaultRate(SoundFormat format);

}  // namespace host
