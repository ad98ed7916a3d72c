// A 16-bit stereo sound file being written: a WAV file written here directly (no library to load
// at start for the common case), or another format through libsndfile, loaded only when one is
// asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/sound_format.h"

namespace host {

class SoundFileWriter {
  public:
    virtual ~SoundFileWriter() = default;  // completes the file and closes it

    // Appends interleaved frames; returns the frames taken, fewer once the file cannot take any
    // more (Error() then says why, and later frames are refused too). Pieces of a few hundred
    // kilobytes are written with the fewest copies and calls.
    virtual size_t WriteFrames(std::span<const int16_t> interleaved) = 0;
    // Empty unless a write failed.
    virtual const std::string& Error() const = 0;
    // About how many frames are coming: a file on disk may set its room aside at once, which the
    // file system serves more cheaply than growing it write by write. The file holds what it is
    // given all the same, no more and no less.
    virtual void ExpectFrames(uint64_t /*frames*/) {}
    // Writes what is still held for a larger write and completes the file (the close does it
    // otherwise): Error() then says whether the file took it all. No frames come after it.
    virtual void Complete() {}
    // The frames that reached the file; after a failed write, that can be fewer than were taken
    // (held ones are lost). A writer that cannot tell says no fewer than `taken`.
    virtual uint64_t FramesKept(uint64_t taken) const { return taken; }
};

// The most sample bytes a WAV file's 32-bit sizes can describe, in whole stereo frames.
inline constexpr uint64_t WAV_MAX_DATA_BYTES = (0xFFFFFFFFull - 36) / 4 * 4;

// A WAV file at `rate` on `fd` (taken over, closed with the writer); nullptr and the reason in
// `error` when it cannot. A file that cannot go back (a pipe) gets a header whose sizes say
// "unknown", as streamed WAV does. `maxDataBytes` is the room for samples, WAV_MAX_DATA_BYTES but
// in tests.
std::unique_ptr<SoundFileWriter> CreateWavWriter(int fd, uint32_t rate, std::string& error,
                                                 uint64_t maxDataBytes = WAV_MAX_DATA_BYTES);

// The same, creating or truncating `path`.
std::unique_ptr<SoundFileWriter> CreateWavWriter(const std::string& path, uint32_t rate,
                                                 std::string& error);

// Any format on `fd` (taken over): WAV as above, the others through libsndfile (`library`,
// loaded here).
inline constexpr const char* SNDFILE_LIBRARY_NAME = "libsndfile.so.1";
std::unique_ptr<SoundFileWriter> CreateSoundFileWriter(
    int fd, SoundFormat format, uint32_t rate, std::string& error,
    const std::string& library = SNDFILE_LIBRARY_NAME);

// The same, creating or truncating `path`.
std::unique_ptr<SoundFileWriter> CreateSoundFileWriter(
    const std::string& path, SoundFormat format, uint32_t rate, std::string& error,
    const std::string& library = SNDFILE_LIBRARY_NAME);

}  // namespace host
