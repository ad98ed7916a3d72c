#include "host/sound_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/direct_file.h"
#include "temp_dir.h"

namespace host {
namespace {

using testing_support::TempDir;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loud two-channel pattern that tells left from right and every frame from its neighbours.
std::vector<int16_t> Frames(size_t frames) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = static_cast<int16_t>(30000 * std::sin(0.01 * static_cast<double>(i)));
        samples[2 * i + 1] = static_cast<int16_t>(i * 7919);
    }
    return samples;
}

// The frames in pieces of the sizes given, in turn.
template <typename WriteFrames>
void InPieces(const std::vector<int16_t>& samples, const std::vector<size_t>& pieces,
              WriteFrames write) {
    size_t next = 0;
    for (size_t at = 0; at < samples.size();) {
        const size_t frames = std::min(pieces[next++ % pieces.size()], (samples.size() - at) / 2);
        write(std::span(samples).subspan(at, 2 * frames));
        at += 2 * frames;
    }
}

// The same frames written by libsndfile.
std::string SndfileWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& samples,
                       const std::vector<size_t>& pieces) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return {};
    InPieces(samples, pieces, [&](std::span<const int16_t> piece) {
        sf_writef_short(file, piece.data(), static_cast<sf_count_t>(piece.size() / 2));
    });
    sf_close(file);
    return Bytes(path);
}

int OpenForWriting(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::string OurWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& samples,
                   const std::vector<size_t>& pieces, uint64_t expectedFrames = 0) {
    std::string error;
    auto writer = CreateSoundFileWriter(path, SoundFormat::WAV, rate, error);
    EXPECT_NE(writer, nullptr) << error;
    if (writer == nullptr) return {};
    if (expectedFrames != 0) writer->ExpectFrames(expectedFrames);
    InPieces(samples, pieces, [&](std::span<const int16_t> piece) {
        EXPECT_EQ(writer->WriteFrames(piece), piece.size() / 2);
    });
    EXPECT_EQ(writer->Error(), "");
    writer.reset();
    return Bytes(path);
}

// The file is byte for byte the one libsndfile writes, however the frames come and however many
// large writes they take.
TEST(WavWriter, WritesTheSameBytesAsLibsndfile) {
    struct Case {
        uint32_t rate;
        size_t frames;
        std::vector<size_t> pieces;
    };
    const TempDir dir;
    // Small pieces gathered; large ones written as they come, also right after a part of one
    // filled the gathered rest.
    for (const Case& c : {Case{44100, 0, {1}}, Case{44100, 1, {1}}, Case{48000, 4410, {386}},
                          Case{22050, 200'000, {3000}}, Case{44100, 150'000, {150'000}},
                          Case{44100, 400'000, {1000, 200'000, 7, 70'000}},
                          Case{44100, 100'000, {20'000, 5, 16'384, 16'383}},
                          // Past the cache in blocks: over several, one that ends where the
                          // first block does, one that ends where the second does.
                          Case{44100, 1'300'001, {65'536, 3, 200'001}},
                          Case{44100, 65'525, {65'525}}, Case{44100, 589'813, {70'000}}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames");
        const auto samples = Frames(c.frames);
        const std::string theirs = SndfileWav(dir / "theirs.wav", c.rate, samples, c.pieces);
        const std::string ours = OurWav(dir / "ours.wav", c.rate, samples, c.pieces);
        EXPECT_EQ(ours.size(), 44 + 4 * c.frames);
        EXPECT_TRUE(ours == theirs) << "the files differ";
    }
}

// A file system's refusals, made up for the writes past the cache (set by the tests below).
int directWritesTaken = 0;  // direct writes done before they are refused
bool directRefusedAtOpen = false;
uint64_t diskRoom = UINT64_MAX;  // where the disk is full
int directWritesDone = 0;
int refusalsMade = 0;

bool Direct(int fd) {
    return (fcntl(fd, F_GETFL) & O_DIRECT) != 0;
}

int RefusingSetFlags(int fd, int flags) {
    if (directRefusedAtOpen && (flags & O_DIRECT) != 0) {
        ++refusalsMade;
        errno = EINVAL;
        return -1;
    }
    return fcntl(fd, F_SETFL, flags);
}

ssize_t RefusingWriteAt(int fd, const void* bytes, size_t size, off_t offset) {
    if (Direct(fd) && directWritesTaken-- <= 0) {
        ++refusalsMade;
        errno = EINVAL;
        return -1;
    }
    if (Direct(fd)) ++directWritesDone;
    if (static_cast<uint64_t>(offset) >= diskRoom) {
        errno = ENOSPC;
        return -1;
    }
    return pwrite(fd, bytes, std::min<uint64_t>(size, diskRoom - offset), offset);
}

class Refusals {
  public:
    Refusals(bool atOpen, int directWrites, uint64_t room = UINT64_MAX) {
        directRefusedAtOpen = atOpen;
        directWritesTaken = directWrites;
        diskRoom = room;
        directWritesDone = 0;
        refusalsMade = 0;
        DirectFile::SetSystemCallsForTests(RefusingSetFlags, RefusingWriteAt);
    }
    ~Refusals() { DirectFile::SetSystemCallsForTests(nullptr, nullptr); }
    Refusals(const Refusals&) = delete;
    Refusals& operator=(const Refusals&) = delete;
};

// Where the file system takes no direct writes (refused when asked for, or at the first write or
// a later one), the file is the same, written through the cache.
TEST(WavWriter, RefusedDirectWritesGiveTheSameFile) {
    struct Case {
        const char* name;
        bool atOpen;
        int directWrites;
    };
    const TempDir dir;
    const auto samples = Frames(1'300'001);
    const std::vector<size_t> pieces{65'536, 3, 200'001};
    const std::string theirs = SndfileWav(dir / "theirs.wav", 44100, samples, pieces);
    for (const Case& c : {Case{"never", false, INT32_MAX}, Case{"when asked for", true, 0},
                          Case{"at the first write", false, 0}, Case{"at the second", false, 1},
                          Case{"at the third", false, 2}}) {
        SCOPED_TRACE(testing::Message() << "refused " << c.name);
        const Refusals refusals(c.atOpen, c.directWrites);
        EXPECT_TRUE(OurWav(dir / "ours.wav", 44100, samples, pieces) == theirs)
            << "the files differ";
        EXPECT_EQ(directWritesDone, std::min(c.directWrites, 5));
        EXPECT_EQ(refusalsMade, c.directWrites == INT32_MAX ? 0 : 1);
    }
}

// A disk that fills up at any point (in the first block, at a block's end, in a later block, in
// the last unaligned bytes) leaves a file whose header says what it holds, in whole frames; the
// frames kept are no more than those, and the error comes at the latest with the last write.
TEST(WavWriter, AFullDiskKeepsAFileOfWhatFit) {
    const TempDir dir;
    const auto samples = Frames(1'300'000);
    const std::string whole = SndfileWav(dir / "theirs.wav", 44100, samples, {100'000});
    for (const uint64_t room : {uint64_t{100}, uint64_t{65'536}, uint64_t{70'003},
                                uint64_t{DirectFile::FIRST_BLOCK_BYTES + DirectFile::BLOCK_BYTES},
                                uint64_t{3'000'001}, uint64_t{whole.size() - 10}}) {
        SCOPED_TRACE(testing::Message() << room << " bytes of room");
        const Refusals refusals(false, INT32_MAX, room);
        std::string error;
        auto writer = CreateWavWriter(OpenForWriting(dir / "full.wav"), 44100, error);
        ASSERT_NE(writer, nullptr) << error;
        uint64_t taken = 0;
        InPieces(samples, {100'000},
                 [&](std::span<const int16_t> piece) { taken += writer->WriteFrames(piece); });
        writer->Complete();
        EXPECT_NE(writer->Error(), "");
        const uint64_t kept = writer->FramesKept(taken);
        writer.reset();

        const std::string file = Bytes(dir / "full.wav");
        ASSERT_EQ(file.size(), room);
        const uint64_t inFile = (room - 44) / 4;
        // A piece that reached the file only in part is not counted, as it was not taken.
        EXPECT_EQ(kept, std::min(taken, inFile));
        std::string expected = whole.substr(0, 44 + 4 * inFile);
        const uint32_t dataBytes = static_cast<uint32_t>(4 * inFile);
        for (int i = 0; i < 4; ++i) {
            expected[4 + i] = static_cast<char>((dataBytes + 36) >> (8 * i));
            expected[40 + i] = static_cast<char>(dataBytes >> (8 * i));
        }
        EXPECT_TRUE(file.substr(0, expected.size()) == expected) << "the files differ";
        EXPECT_TRUE(file.substr(expected.size()) ==
                    whole.substr(expected.size(), room - expected.size()));
    }
}

// Room set aside for the frames to come changes nothing in the file, whether more or fewer come
// than expected, and what was not used is given back at the close.
TEST(WavWriter, ExpectedFramesLeaveTheFileAsWritten) {
    const TempDir dir;
    const auto samples = Frames(100'000);
    const std::string plain = OurWav(dir / "plain.wav", 44100, samples, {3000});
    for (const uint64_t expected : {uint64_t{1}, uint64_t{100'000}, uint64_t{2'000'000}}) {
        SCOPED_TRACE(testing::Message() << expected << " frames expected");
        EXPECT_TRUE(OurWav(dir / "expected.wav", 44100, samples, {3000}, expected) == plain)
            << "the files differ";
        struct stat info {};
        ASSERT_EQ(stat((dir / "expected.wav").c_str(), &info), 0);
        EXPECT_EQ(static_cast<size_t>(info.st_size), plain.size());
        EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, plain.size() + 256 * 1024);
    }
}

// At its size limit the file takes no more frames, says why, and stays a valid file of what it
// holds.
TEST(WavWriter, AFullFileRefusesMoreAndKeepsWhatItHolds) {
    const TempDir dir;
    const auto samples = Frames(300);
    std::string error;
    auto writer = CreateWavWriter(OpenForWriting(dir / "full.wav"), 44100, error, 1000);
    ASSERT_NE(writer, nullptr) << error;
    EXPECT_EQ(writer->WriteFrames(samples), 250u);
    EXPECT_NE(writer->Error(), "");
    EXPECT_EQ(writer->WriteFrames(std::span(samples).first(2)), 0u);
    writer.reset();

    SF_INFO info{};
    SNDFILE* file = sf_open((dir / "full.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<int16_t> back(2 * 300);
    EXPECT_EQ(info.frames, 250);
    EXPECT_EQ(sf_readf_short(file, back.data(), 300), 250);
    sf_close(file);
    back.resize(2 * 250);
    EXPECT_EQ(back, std::vector<int16_t>(samples.begin(), samples.begin() + 2 * 250));
}

TEST(WavWriter, AFileThatCannotBeWrittenIsRefusedWithTheReason) {
    const TempDir dir;
    std::string error;
    EXPECT_EQ(CreateSoundFileWriter(dir / "no/such/dir.wav", SoundFormat::WAV, 44100, error),
              nullptr);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    // A device that takes nothing: the header already fails.
    error.clear();
    EXPECT_EQ(CreateSoundFileWriter("/dev/full", SoundFormat::WAV, 44100, error), nullptr);
    EXPECT_NE(error.find("No space"), std::string::npos) << error;
}

// Into a pipe the header cannot be gone back to: its sizes say "unknown" and the frames follow.
TEST(WavWriter, APipeGetsAStreamedHeaderAndTheFrames) {
    const TempDir dir;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
    const auto samples = Frames(1000);
    std::string error;
    {
        auto writer = CreateWavWriter(ends[1], 48000, error);
        ASSERT_NE(writer, nullptr) << error;
        EXPECT_EQ(writer->WriteFrames(samples), 1000u);
    }
    std::string piped(44 + 4 * 1000 + 1, '\0');
    ASSERT_EQ(read(ends[0], piped.data(), piped.size()), 44 + 4 * 1000);
    close(ends[0]);
    piped.resize(44 + 4 * 1000);
    const std::string file = SndfileWav(dir / "theirs.wav", 48000, samples, {1000});
    ASSERT_EQ(file.size(), piped.size());
    // The same bytes but the two sizes, which are all ones.
    EXPECT_EQ(piped.substr(0, 4), file.substr(0, 4));
    EXPECT_EQ(piped.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(piped.substr(8, 32), file.substr(8, 32));
    EXPECT_EQ(piped.substr(40, 4), std::string(4, '\xFF'));
    EXPECT_TRUE(piped.substr(44) == file.substr(44));
}

TEST(SndfileWriter, AMissingLibraryIsReportedWithItsName) {
    const TempDir dir;
    std::string error;
    EXPECT_EQ(CreateSoundFileWriter(dir / "a.flac", SoundFormat::FLAC, 44100, error,
                                    "libzirk-no-such-library.so.1"),
              nullptr);
    EXPECT_NE(error.find("libzirk-no-such-library.so.1"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(dir / "a.flac"), 0u);
}

TEST(SndfileWriter, WritesAFlacFileThroughTheLoadedLibrary) {
    const TempDir dir;
    const auto samples = Frames(5000);
    std::string error;
    {
        auto writer = CreateSoundFileWriter(dir / "a.flac", SoundFormat::FLAC, 32000, error);
        ASSERT_NE(writer, nullptr) << error;
        EXPECT_EQ(writer->WriteFrames(samples), 5000u);
        EXPECT_EQ(writer->Error(), "");
    }
    SF_INFO info{};
    SNDFILE* file = sf_open((dir / "a.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(info.samplerate, 32000);
    std::vector<int16_t> back(samples.size());
    EXPECT_EQ(sf_readf_short(file, back.data(), 5000), 5000);
    sf_close(file);
    EXPECT_EQ(back, samples);  // lossless
}

// Each format libsndfile writes opens again as that format, at its rate, with the frames written
// (the lossy ones within their encoder's padding); a rate a format does not take is refused.
TEST(SndfileWriter, EveryFormatOpensWithItsLength) {
    struct Case {
        SoundFormat format;
        uint32_t rate;
        int major;
        sf_count_t slack;  // frames a lossy encoder may add or drop at the ends
    };
    const TempDir dir;
    const auto samples = Frames(20000);
    for (const Case& c : {Case{SoundFormat::FLAC, 44100, SF_FORMAT_FLAC, 0},
                          Case{SoundFormat::AIFF, 22050, SF_FORMAT_AIFF, 0},
                          Case{SoundFormat::OGG, 44100, SF_FORMAT_OGG, 0},
                          Case{SoundFormat::OPUS, 48000, SF_FORMAT_OGG, 960},
                          Case{SoundFormat::MP3, 44100, SF_FORMAT_MPEG, 2 * 1152}}) {
        const std::string path = dir / ("a." + std::string(FormatInfo(c.format).name));
        SCOPED_TRACE(path);
        std::string error;
        {
            auto writer = CreateSoundFileWriter(path, c.format, c.rate, error);
            ASSERT_NE(writer, nullptr) << error;
            EXPECT_EQ(writer->WriteFrames(samples), 20000u);
            EXPECT_EQ(writer->Error(), "");
        }
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<int16_t> back(2 * 30000);
        const sf_count_t frames = sf_readf_short(file, back.data(), 30000);
        sf_close(file);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(info.samplerate, static_cast<int>(c.rate));
        EXPECT_EQ(info.channels, 2);
        EXPECT_NEAR(static_cast<double>(frames), 20000.0, static_cast<double>(c.slack));
    }
    std::string error;
    EXPECT_EQ(CreateSoundFileWriter(dir / "b.opus", SoundFormat::OPUS, 44100, error), nullptr);
    EXPECT_NE(error.find("Opus"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
