/*
 * Looks up the fixed SOUND_FORMATS table by format, by name or by file extension. FormatOfPath
 * chains the other lookups: ExtensionOf cuts the text after the last dot and FormatNamed matches
 * it against both names of each entry.
 */
#include "host/sound_format.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

// The casts keep tolower defined for bytes above 127, which a signed char would pass as negative
// values.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

const SoundFormatInfo& FormatInfo(SoundFormat format) {
    for (const SoundFormatInfo& info : SOUND_FORMATS) {
        if (info.format == format) return info;
    }
    // A value outside the table falls back to the WAV entry.
    return SOUND_FORMATS[0];
}

std::optional<SoundFormat> FormatNamed(std::string_view name) {
    for (const SoundFormatInfo& info : SOUND_FORMATS) {
        if (SameIgnoringCase(name, info.name)) return info.format;
        // Without the empty check, an empty name would match FLAC, the first entry with no second
        // extension.
        if (!info.extension.empty() && SameIgnoringCase(name, info.extension)) return info.format;
    }
    return std::nullopt;
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "out.d/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    if (dot == 0 || (slash != std::string::npos && dot == slash + 1)) return "";  // ".hidden"
    return path.substr(dot + 1);
}

std::optional<SoundFormat> FormatOfPath(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    if (extension.empty()) return std::nullopt;
    return FormatNamed(extension);
}

std::string FormatNames(std::string_view prefix) {
    std::string names;
    for (size_t i = 0; i < SOUND_FORMATS.size(); ++i) {
        if (i > 0) names += i + 1 == SOUND_FORMATS.size() ? " or " : ", ";
        names += prefix;
        names += SOUND_FORMATS[i].name;
    }
    return names;
}

uint32_t DefaultRate(SoundFormat format) {
    return format == SoundFormat::OPUS ? 48000 : 44100;
}

}  // namespace host
