#include "host/sound_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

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

std::string OurWav(const std::string& path, uint32_t rate, const std::vector<int16_t>& samples,
                   const std::vector<size_t>& pieces) {
    std::string error;
    auto writer = CreateWavWriter(path, rate, error);
    EXPECT_NE(writer, nullptr) << error;
    if (writer == nullptr) return {};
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
                          Case{44100, 400'000, {1000, 200'000, 7, 70'000}}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames");
        const auto samples = Frames(c.frames);
        const std::string theirs = SndfileWav(dir / "theirs.wav", c.rate, samples, c.pieces);
        const std::string ours = OurWav(dir / "ours.wav", c.rate, samples, c.pieces);
        EXPECT_EQ(ours.size(), 44 + 4 * c.frames);
        EXPECT_TRUE(ours == theirs) << "the files differ";
    }
}

// At its size limit the file takes no more frames, says why, and stays a valid file of what it
// holds.
TEST(WavWriter, AFullFileRefusesMoreAndKeepsWhatItHolds) {
    const TempDir dir;
    const auto samples = Frames(300);
    std::string error;
    auto writer = CreateWavWriter(dir / "full.wav", 44100, error, 1000);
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
    EXPECT_EQ(CreateWavWriter(dir / "no/such/dir.wav", 44100, error), nullptr);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    // A device that takes nothing: the header already fails.
    error.clear();
    EXPECT_EQ(CreateWavWriter("/dev/full", 44100, error), nullptr);
    EXPECT_NE(error.find("No space"), std::string::npos) << error;

    // A pipe cannot go back to the header.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    error.clear();
    EXPECT_EQ(CreateWavWriter("/proc/self/fd/" + std::to_string(ends[1]), 44100, error), nullptr);
    EXPECT_NE(error.find("pipe"), std::string::npos) << error;
    close(ends[0]);
    close(ends[1]);
}

TEST(FlacWriter, AMissingLibraryIsReportedWithItsName) {
    const TempDir dir;
    std::string error;
    EXPECT_EQ(CreateFlacWriter(dir / "a.flac", 44100, error, "libzirk-no-such-library.so.1"),
              nullptr);
    EXPECT_NE(error.find("libzirk-no-such-library.so.1"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.flac"));
}

TEST(FlacWriter, WritesAFlacFileThroughTheLoadedLibrary) {
    const TempDir dir;
    const auto samples = Frames(5000);
    std::string error;
    {
        auto writer = CreateFlacWriter(dir / "a.flac", 32000, error);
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

}  // namespace
}  // namespace host
