// The whole program playing through a real sound stack: a private PulseAudio server with a null
// sink whose monitor is recorded while zirk plays to it, directly or through SDL2. The recording
// must hold the fixture's pitch at the loudness of an offline render of the same module, with no
// gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "driver/zirk_main.h"
#include "program_run.h"
#include "signal_analysis.h"
#include "support/module_builder.h"
#include "support/test_pc.h"

namespace {

using namespace audio_test;

constexpr const char* SCRIPT = ZIRK_SOURCE_DIR "/tests/scripts/pulse_playback.sh";
constexpr int SKIP_STATUS = 77;
constexpr int MUSIC_SECONDS = 3;
// Louder than any noise, well below the fixture's level.
constexpr int SOUND_THRESHOLD = 500;

struct Fixture {
    const char* name;
    const char* file;
    std::vector<uint8_t> (*build)();
    bool throughSdl = false;
};

void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

class PulsePlayback : public testing::TestWithParam<Fixture> {};

// What to compare: the frames between the first and the last sound, and their measures.
struct Measured {
    double seconds = 0;
    double hz = 0;
    double rms = 0;
    double longestGapMs = 0;
};

Measured Measure(const Recording& recording) {
    Measured measured;
    const Extent loud = LoudExtent(recording.samples, SOUND_THRESHOLD);
    if (loud.end <= loud.first) return measured;
    const auto sound =
        std::span(recording.samples).subspan(2 * loud.first, 2 * (loud.end - loud.first));
    measured.seconds = static_cast<double>(loud.end - loud.first) / recording.rate;
    measured.longestGapMs =
        1000.0 * static_cast<double>(LongestQuietRun(sound, SOUND_THRESHOLD)) / recording.rate;
    // Pitch and level away from the start and the end.
    const size_t margin = recording.rate / 5;
    if (sound.size() / 2 > 3 * margin) {
        const auto left = Channel(sound.subspan(2 * margin, sound.size() - 4 * margin), 0);
        measured.hz = ZeroCrossingFrequency(left, recording.rate);
        measured.rms = Rms(left);
    }
    return measured;
}

TEST_P(PulsePlayback, RecordingHoldsThePitchAtTheRenderedLoudnessWithoutGaps) {
    const Fixture& fixture = GetParam();
    TempDirectory dir("pulse");
    const std::string module = dir / fixture.file;
    ASSERT_TRUE(zirk::testkit::WriteFile(module, fixture.build()));
    const std::string length = std::to_string(MUSIC_SECONDS);

    // The same module rendered offline at the null sink's rate: the level to expect.
    const RunResult offline = RunProgram({ZIRK_EXECUTABLE, "-o", dir / "reference.wav", "--rate",
                                          "48000", "--length", length, module},
                                         dir / "offline.log");
    ASSERT_EQ(offline.status, 0) << offline.output;
    const Measured reference = Measure(ReadSoundFile(dir / "reference.wav"));
    ASSERT_GT(reference.rms, 0) << "the offline render is silent";

    std::vector<std::string> command = {SCRIPT, dir / "recording.wav"};
    if (fixture.throughSdl) command.insert(command.end(), {"env", "SDL_AUDIODRIVER=pulseaudio"});
    command.insert(command.end(), {ZIRK_EXECUTABLE, "--length", length, module});
    const RunResult live = RunProgram(command, dir / "live.log");
    if (live.status == SKIP_STATUS) GTEST_SKIP() << "PulseAudio is not installed: " << live.output;
    ASSERT_EQ(live.status, 0) << live.output;
    const Recording recording = ReadSoundFile(dir / "recording.wav");
    ASSERT_EQ(recording.rate, 48000u) << "no recording";
    ASSERT_EQ(recording.channels, 2);
    const Measured played = Measure(recording);
    std::cout << "played " << played.seconds << " s at " << played.hz << " Hz, RMS " << played.rms
              << ", longest gap " << played.longestGapMs << " ms; rendered " << reference.hz
              << " Hz, RMS " << reference.rms << "\n";

    EXPECT_NEAR(played.seconds, MUSIC_SECONDS, 0.25);
    EXPECT_NEAR(played.hz, SINE_FIXTURE_HZ, SINE_FIXTURE_HZ * 0.01);
    // Counting zero crossings over a recording that may hold one short gap under load costs up to
    // a couple of cycles: allow that much, far less than a semitone (6 %).
    EXPECT_NEAR(played.hz, reference.hz, reference.hz * 0.004);
    EXPECT_NEAR(20 * std::log10(played.rms / reference.rms), 0.0, 0.5)
        << "played RMS " << played.rms << ", rendered " << reference.rms;
    EXPECT_LT(played.longestGapMs, 3.0);
    EXPECT_LT(reference.longestGapMs, 3.0);
}

// The 16-channel fixture is there to run the card at another rate: check that it does, on the
// emulated PC in-process.
TEST(PulsePlaybackFixture, SixteenChannelS3mRunsTheCardAt38587Hz) {
    TempDirectory dir("fixture");
    ASSERT_TRUE(zirk::testkit::WriteFile(dir / "SINE16.S3M", SineS3m16()));
    zirk::testkit::TestPc pc;
    pc.keys.At(200 * machine::NS_PER_MS, {27});
    EXPECT_EQ(pc.Run(zirk::ZirkMain, {dir / "SINE16.S3M"}), zirk::EXIT_STATUS_OK)
        << pc.host.console;
    bool sawRate = false;
    for (const auto& run : pc.sink.runs) sawRate |= run.frameRate == 38587;
    EXPECT_TRUE(sawRate);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PulsePlayback,
    testing::Values(Fixture{"FourChannelMod", "SINE.MOD", &SineMod},
                    Fixture{"SixteenChannelS3m", "SINE16.S3M", &SineS3m16},
                    Fixture{"FourChannelModThroughSdl", "SINE.MOD", &SineMod, true},
                    Fixture{"SixteenChannelS3mThroughSdl", "SINE16.S3M", &SineS3m16, true}),
    [](const testing::TestParamInfo<Fixture>& info) { return info.param.name; });

}  // namespace

namespace {

int Peak(std::span<const int16_t> samples) {
    int peak = 0;
    for (int16_t v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// A playlist: the card is reset between the modules and its rate changes (44100 to 38587 Hz).
// The change must bring neither garbage (nothing louder than the music) nor a stall (a gap
// longer than the moment the next module takes to load).
TEST(PulsePlaybackPlaylist, ModuleChangeWithARateChangeBringsNoGarbageNorStall) {
    TempDirectory dir("playlist");
    ASSERT_TRUE(zirk::testkit::WriteFile(dir / "SINE.MOD", SineMod()));
    ASSERT_TRUE(zirk::testkit::WriteFile(dir / "SINE16.S3M", SineS3m16()));
    const std::string list = (dir / "SINE.MOD") + "\n" + (dir / "SINE16.S3M") + "\n";
    ASSERT_TRUE(
        zirk::testkit::WriteFile(dir / "PLAY.LST", std::vector<uint8_t>(list.begin(), list.end())));

    const RunResult offline = RunProgram({ZIRK_EXECUTABLE, "-o", dir / "reference.wav", "--rate",
                                          "48000", "--length", "2", "@" + (dir / "PLAY.LST")},
                                         dir / "offline.log");
    ASSERT_EQ(offline.status, 0) << offline.output;
    const Recording reference = ReadSoundFile(dir / "reference.wav");

    const RunResult live = RunProgram(
        {SCRIPT, dir / "recording.wav", ZIRK_EXECUTABLE, "--length", "2", "@" + (dir / "PLAY.LST")},
        dir / "live.log");
    if (live.status == SKIP_STATUS) GTEST_SKIP() << "PulseAudio is not installed: " << live.output;
    ASSERT_EQ(live.status, 0) << live.output;
    const Recording recording = ReadSoundFile(dir / "recording.wav");
    ASSERT_EQ(recording.rate, 48000u) << "no recording";

    const Extent loud = LoudExtent(recording.samples, SOUND_THRESHOLD);
    ASSERT_GT(loud.end, loud.first);
    const auto sound =
        std::span(recording.samples).subspan(2 * loud.first, 2 * (loud.end - loud.first));
    EXPECT_NEAR(static_cast<double>(loud.end - loud.first) / recording.rate, 4.0, 0.3);
    EXPECT_LE(Peak(sound), Peak(reference.samples) + 8);
    // The card itself is silent for a moment while the next module starts (reset, probe,
    // upload): the offline render shows how long. Playing in real time must add nothing to it.
    const Extent rendered = LoudExtent(reference.samples, SOUND_THRESHOLD);
    ASSERT_GT(rendered.end, rendered.first);
    const auto renderedSound =
        std::span(reference.samples)
            .subspan(2 * rendered.first, 2 * (rendered.end - rendered.first));
    const auto GapMs = [](std::span<const int16_t> samples) {
        return 1000.0 * static_cast<double>(LongestQuietRun(samples, SOUND_THRESHOLD)) / 48000;
    };
    EXPECT_LT(GapMs(sound), GapMs(renderedSound) + 3.0)
        << "the card's own gap is " << GapMs(renderedSound) << " ms";
}

}  // namespace
