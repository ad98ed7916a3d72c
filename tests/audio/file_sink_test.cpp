/*
 * Writes generated sine waves through the file sink and reads the finished files back with
 * libsndfile. The sink converts from the card's rate to the file's, so the tests look at frame
 * counts and frequency more than at single samples. A file is complete once its sink has finished
 * or been destroyed, which is why the sinks live in inner blocks or loop bodies that end before
 * the reading. The fixture gives its tests a temporary directory each.
 */
#include "host/file_sink.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "host/audio_output.h"
#include "host/direct_file.h"
#include "signal_analysis.h"

namespace {

namespace fs = std::filesystem;
using audio_test::StereoSine;

// A path whose extension names no format is created as WAV.
std::unique_ptr<host::FileSink> Create(const std::string& path, uint32_t rate, std::string& error) {
    return host::FileSink::Create(path, host::FormatOfPath(path).value_or(host::SoundFormat::WAV),
                                  rate, error);
}

class FileSinkTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's files.
        directory_ = fs::temp_directory_path() /
                     ("zirk-file-sink-" + std::to_string(::getpid()) + "-" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }
    std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }

    struct ReadBack {
        SF_INFO info{};
        std::vector<int16_t> samples;
    };
    static ReadBack Read(const std::string& path) {
        ReadBack back;
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &back.info);
        // ASSERT_NE works only in functions returning void, so a failed open is recorded here and
        // the caller gets an empty result.
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (file == nullptr) return back;
        // libsndfile counts frames here, and a stereo frame takes two entries.
        back.samples.resize(static_cast<size_t>(back.info.frames) * 2);
        sf_readf_short(file, back.samples.data(), back.info.frames);
        sf_close(file);
        return back;
    }

    fs::path directory_;
};

TEST_F(FileSinkTest, WritesSixteenBitStereoAtTheChosenRate) {
    struct Case {
        const char* name;
        uint32_t rate;
        int majorFormat;
    };
    // The names also check that the extension counts in capitals, and that "flac" before the dot
    // does not.
    for (const Case c :
         {Case{"song.wav", 44100, SF_FORMAT_WAV}, Case{"song.flac", 48000, SF_FORMAT_FLAC},
          Case{"SONG.FLAC", 22050, SF_FORMAT_FLAC}, Case{"flac.wav", 44100, SF_FORMAT_WAV}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        {
            auto sink = Create(PathOf(c.name), c.rate, error);
            ASSERT_NE(sink, nullptr) << error;
            EXPECT_FALSE(sink->RealTime());
            // One second of the card at 32 voices, written in the pieces the card renders.
            const auto sine = StereoSine(1000, 19293, 19293, 10000);
            // The index counts samples, so a step is 512 whole frames. The 19293 frames make 37
            // full pieces and a last one of 349, which the min cuts to size.
            for (size_t i = 0; i < sine.size(); i += 2 * 512) {
                sink->Write(std::span(sine).subspan(i, std::min<size_t>(2 * 512, sine.size() - i)),
                            19293);
            }
        }
        const ReadBack back = Read(PathOf(c.name));
        EXPECT_EQ(back.info.samplerate, static_cast<int>(c.rate));
        EXPECT_EQ(back.info.channels, 2);
        EXPECT_EQ(back.info.format & SF_FORMAT_TYPEMASK, c.majorFormat);
        EXPECT_EQ(back.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        // The input lasts exactly one second, so the file must hold exactly its rate in frames:
        // the conversion may neither drop the tail nor add to it.
        EXPECT_EQ(back.info.frames, static_cast<sf_count_t>(c.rate));
        const auto left = audio_test::Channel(back.samples, 0);
        // The first and last tenths are left out, as a rate converter lacks neighbouring samples
        // at the ends. At 44100 that measures frames 4410 to 39690.
        EXPECT_NEAR(audio_test::ZeroCrossingFrequency(
                        std::span(left).subspan(c.rate / 10, c.rate * 8 / 10), c.rate),
                    1000.0, 0.5);
    }
}

// A playlist goes into one file: the card's rate changes from module to module, the file's does
// not.
TEST_F(FileSinkTest, PlaylistAtChangingCardRatesGoesIntoOneFile) {
    std::string error;
    {
        auto sink = Create(PathOf("list.wav"), 44100, error);
        ASSERT_NE(sink, nullptr) << error;
        sink->Write(StereoSine(1000, 44100, 44100, 8000), 44100);      // 14 voices
        sink->Write(StereoSine(1000, 38587, 38587, 8000), 38587);      // 16 voices
        sink->Write(StereoSine(1000, 19293, 19293 / 2, 8000), 19293);  // 32 voices, half a second
        EXPECT_TRUE(sink->Error().empty()) << sink->Error();
    }
    const ReadBack back = Read(PathOf("list.wav"));
    EXPECT_EQ(back.info.samplerate, 44100);
    // Two full seconds give 88200 frames, and the 9646 frames at 19293 Hz give about 22048.9 more.
    // The tolerance of one frame covers that fraction.
    EXPECT_NEAR(static_cast<double>(back.info.frames), 2 * 44100 + (19293 / 2) * 44100.0 / 19293,
                1.0);
}

TEST_F(FileSinkTest, SameInputWritesTheSameBytes) {
    std::string error;
    for (const char* name : {"a.wav", "b.wav"}) {
        auto sink = Create(PathOf(name), 44100, error);
        ASSERT_NE(sink, nullptr) << error;
        // Two card rates are used, so the change of rate in mid-file has to be repeatable too.
        sink->Write(StereoSine(700, 19293, 5000, 9000), 19293);
        sink->Write(StereoSine(300, 38587, 7000, 9000), 38587);
    }
    EXPECT_EQ(Read(PathOf("a.wav")).samples, Read(PathOf("b.wav")).samples);
    EXPECT_EQ(fs::file_size(PathOf("a.wav")), fs::file_size(PathOf("b.wav")));
}

// A disk with room for this many bytes of a file.
constexpr off_t DISK_ROOM = 400'000;

// Stands in for pwrite and behaves as a filling disk does: a write across the limit is cut short,
// and one starting at or past it fails. For example, 100,000 bytes at offset 350,000 store 50,000,
// and the retry at 400,000 gets ENOSPC.
ssize_t WriteToFullDisk(int fd, const void* bytes, size_t size, off_t offset) {
    if (offset >= DISK_ROOM) {
        errno = ENOSPC;
        return -1;
    }
    return pwrite(fd, bytes, std::min<size_t>(size, DISK_ROOM - offset), offset);
}

// The file's last write comes when the run ends: a disk full by then is reported by Finish, and
// the frames counted as written are no more than the file holds.
TEST_F(FileSinkTest, AWriteThatFailsAtTheEndIsReported) {
    // The replacement is set for the whole process, so the destructor takes it out even when an
    // ASSERT leaves the test early.
    struct FullDisk {
        FullDisk() { host::DirectFile::SetSystemCallsForTests(nullptr, WriteToFullDisk); }
        ~FullDisk() { host::DirectFile::SetSystemCallsForTests(nullptr, nullptr); }
    } fullDisk;
    std::string error;
    auto sink = Create(PathOf("song.wav"), 44100, error);
    ASSERT_NE(sink, nullptr) << error;
    // Three seconds: the first large write fits, the rest is held for the next one.
    sink->Write(StereoSine(1000, 44100, 3 * 44100, 10000), 44100);
    // Three seconds are 529,200 bytes of samples, more than the disk holds, yet no error shows
    // until the held part is written.
    EXPECT_EQ(sink->Error(), "");
    EXPECT_NE(sink->Finish().find("writing the sound file failed"), std::string::npos);
    // After the 44-byte header, at 4 bytes a frame, 99,989 frames fit.
    EXPECT_EQ(sink->FramesWritten(), (DISK_ROOM - 44) / 4);
    sink.reset();
    // Read again from the file, so the length in its header must agree with the count.
    EXPECT_EQ(Read(PathOf("song.wav")).info.frames, (DISK_ROOM - 44) / 4);
}

TEST_F(FileSinkTest, OpenFailureIsReportedWithTheName) {
    std::string error;
    EXPECT_EQ(Create(PathOf("missing/dir/song.wav"), 44100, error), nullptr);
    EXPECT_NE(error.find("missing/dir/song.wav"), std::string::npos) << error;

    // Cleared so that the message of the first failure cannot satisfy the second check.
    error.clear();
    // Here the path is usable and the rate of 0 alone must be refused.
    EXPECT_EQ(Create(PathOf("song.wav"), 0, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(FileSinkTest, OutputOptionChoosesTheFile) {
    host::AudioOptions options;
    options.outputFile = PathOf("out.flac");
    options.rate = 32000;
    std::string error;
    {
        auto sink = host::OpenAudioOutput(options, error);
        ASSERT_NE(sink, nullptr) << error;
        EXPECT_FALSE(sink->RealTime());
        // The card's rate equals the file's, so the 3200 frames must come out as 3200.
        sink->Write(StereoSine(1000, 32000, 3200, 5000), 32000);
    }
    const ReadBack back = Read(PathOf("out.flac"));
    EXPECT_EQ(back.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(back.info.frames, 3200);
}

TEST(SoundFormatName, IsTheExtensionInAnyCase) {
    struct Case {
        const char* path;
        std::optional<host::SoundFormat> format;
    };
    using F = host::SoundFormat;
    // Only what follows the last dot of the last path component counts, and something must stand
    // before that dot: "a.flac.wav" is WAV, while ".flac" and "dir.flac/x" have no format.
    for (const Case& c :
         {Case{"a.wav", F::WAV}, Case{"a.WAVE", F::WAV}, Case{"dir/A.FLaC", F::FLAC},
          Case{"x.ogg", F::OGG}, Case{"x.oga", F::OGG}, Case{"x.Opus", F::OPUS},
          Case{"x.mp3", F::MP3}, Case{"x.aif", F::AIFF}, Case{"x.aiff", F::AIFF},
          Case{"a.flac.wav", F::WAV}, Case{"flac", std::nullopt}, Case{".flac", std::nullopt},
          Case{"dir.flac/x", std::nullopt}, Case{"a.fla", std::nullopt},
          Case{"v.mod", std::nullopt}, Case{"x.", std::nullopt}}) {
        EXPECT_EQ(host::FormatOfPath(c.path), c.format) << c.path;
    }
}

}  // namespace
