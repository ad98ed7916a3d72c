// Running the real zirk program from the audio tests, and the fixture modules they play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace audio_test {

// A fresh directory under the system's temporary one, removed with its contents at the end.
class TempDirectory {
  public:
    explicit TempDirectory(const std::string& tag);
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

struct RunResult {
    int status = -1;     // the exit status, or -1 when it did not exit normally
    double seconds = 0;  // wall time
    std::string output;  // standard output and error together
};
// Runs `argv` with standard input from /dev/null and no terminal.
RunResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& logFile);

struct Recording {
    uint32_t rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
};
// Reads a WAV or FLAC file; rate 0 when it cannot.
Recording ReadSoundFile(const std::string& path);

// Fixture modules whose only sample is a 32-byte looped sine, so each note sounds at the note's
// sample rate / 32 Hz, on two channels (one panned to each side).
// A 4-channel MOD playing C-3: 8363 x 2 / 32 Hz.
std::vector<uint8_t> SineMod();
// A 16-channel S3M playing C-5: the card then runs 16 voices at 38587 Hz.
std::vector<uint8_t> SineS3m16();
// A MOD whose song ends by itself after exactly 10 seconds (one pattern at speed 6, 96 BPM).
std::vector<uint8_t> TenSecondMod();
// The pitch both sine fixtures sound at.
inline constexpr double SINE_FIXTURE_HZ = 8363.0 * 2 / 32;

}  // namespace audio_test
