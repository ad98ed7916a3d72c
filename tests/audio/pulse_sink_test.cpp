// The PulseAudio sink against a real server: the private one of tests/scripts/pulse_playback.sh
// with a 48 kHz null sink. Each test runs this test program again inside that server (which
// records the sink's monitor) and looks at the recording from outside.
#include "host/pulse_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "host/audio_output.h"
#include "host/sdl_sink.h"
#include "program_run.h"
#include "signal_analysis.h"

namespace {

using namespace audio_test;
using machine::NS_PER_SECOND;

constexpr const char* SCRIPT = ZIRK_SOURCE_DIR "/tests/scripts/pulse_playback.sh";
constexpr int SKIP_STATUS = 77;
constexpr uint32_t SINK_RATE = 48000;  // the private server's null sink

bool InsidePrivateServer() {
    return std::getenv("ZIRK_PULSE_PID") != nullptr;
}

// Runs the current test again inside the private server, recording into `recording` ("-" for
// no recording). Skips the test when PulseAudio is not installed.
RunResult RunInsidePrivateServer(const std::string& recording, const TempDirectory& dir) {
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return RunProgram({SCRIPT, recording, self,
                       std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()},
                      dir / "inside.log");
}

// Plays a quarter of a second of silence (the recorder may start late), then `seconds` of a
// 1 kHz tone at a card rate of `cardRate`, in 20-ms runs paced at each run as the machine paces
// at its halts; `afterPace` is called after each run of the tone with the card time.
void PlayTone(machine::AudioSink& sink, uint32_t cardRate, double seconds,
              const std::function<void(machine::Nanoseconds)>& afterPace = {}) {
    const size_t lead = cardRate / 4;
    const auto frames = lead + static_cast<size_t>(seconds * cardRate);
    for (size_t frame = 0, chunk = 0; frame < frames; frame += chunk) {
        chunk = std::min<size_t>(cardRate / 50, (frame < lead ? lead : frames) - frame);
        std::vector<int16_t> run = StereoSine(1000, cardRate, chunk, 10000, frame);
        if (frame < lead) std::fill(run.begin(), run.end(), 0);
        sink.Write(run, cardRate);
        const auto cardTime = static_cast<machine::Nanoseconds>(frame + chunk) * NS_PER_SECOND /
                              static_cast<machine::Nanoseconds>(cardRate);
        sink.Pace(cardTime);
        if (frame >= lead && afterPace) afterPace(cardTime - lead * NS_PER_SECOND / cardRate);
    }
}

struct Tone {
    double seconds = 0;  // from the first to the last loud frame
    size_t longestGap = 0;
    double hz = 0;
    double rms = 0;
};

Tone MeasureTone(const Recording& recording) {
    Tone tone;
    const Extent loud = LoudExtent(recording.samples, 1000);
    if (loud.end <= loud.first) return tone;
    const auto sound =
        std::span(recording.samples).subspan(2 * loud.first, 2 * (loud.end - loud.first));
    tone.seconds = static_cast<double>(loud.end - loud.first) / recording.rate;
    tone.longestGap = LongestQuietRun(sound, 300);
    const auto left = Channel(sound, 0);
    tone.hz = ZeroCrossingFrequency(left, recording.rate);
    tone.rms = Rms(left);
    return tone;
}

// From outside: the current test run inside the private server, and the tone it recorded.
struct Recorded {
    RunResult run;
    uint32_t rate = 0;
    Tone tone;
};
Recorded RecordInsidePrivateServer(const std::string& tag) {
    TempDirectory dir(tag);
    Recorded recorded;
    recorded.run = RunInsidePrivateServer(dir / "recording.wav", dir);
    if (recorded.run.status != 0) return recorded;
    const Recording recording = ReadSoundFile(dir / "recording.wav");
    recorded.rate = recording.rate;
    recorded.tone = MeasureTone(recording);
    return recorded;
}

TEST(PulseSink, PlaysTheCardsSoundAtTheDevicesRate) {
    if (InsidePrivateServer()) {
        std::string error;
        auto sink = host::PulseSink::Open("default", 100, error);  // room for a busy machine
        ASSERT_NE(sink, nullptr) << error;
        EXPECT_TRUE(sink->RealTime());
        EXPECT_EQ(sink->DeviceRate(), SINK_RATE);
        PlayTone(*sink, 19293, 0.5);
        EXPECT_EQ(sink->Underruns(), 0u);
        EXPECT_EQ(sink->DroppedFrames(), 0u);
        return;
    }
    const Recorded recorded = RecordInsidePrivateServer("pulse-sink");
    if (recorded.run.status == SKIP_STATUS)
        GTEST_SKIP() << "no PulseAudio: " << recorded.run.output;
    ASSERT_EQ(recorded.run.status, 0) << recorded.run.output;
    ASSERT_EQ(recorded.rate, SINK_RATE);
    const Tone& tone = recorded.tone;
    EXPECT_NEAR(tone.seconds, 0.5, 0.01);
    EXPECT_LT(tone.longestGap, 4u) << "a gap in the tone";
    EXPECT_NEAR(tone.hz, 1000.0, 1.0);
    EXPECT_NEAR(tone.rms, 10000 / std::sqrt(2.0), 100);
}

// Held (the whole PC frozen), the stream plays silence and keeps what is queued: the tone goes on
// after the hold with nothing of it lost.
TEST(PulseSink, AHeldStreamKeepsWhatIsQueued) {
    if (InsidePrivateServer()) {
        std::string error;
        auto sink = host::PulseSink::Open("default", 100, error);
        ASSERT_NE(sink, nullptr) << error;
        int runs = 0;
        PlayTone(*sink, 19293, 0.5, [&](machine::Nanoseconds) {
            if (++runs == 12) {
                sink->Hold(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                sink->Hold(false);
            }
        });
        EXPECT_EQ(sink->DroppedFrames(), 0u);
        return;
    }
    const Recorded recorded = RecordInsidePrivateServer("pulse-hold");
    if (recorded.run.status == SKIP_STATUS)
        GTEST_SKIP() << "no PulseAudio: " << recorded.run.output;
    ASSERT_EQ(recorded.run.status, 0) << recorded.run.output;
    ASSERT_EQ(recorded.rate, SINK_RATE);
    const Tone& tone = recorded.tone;
    const double hold = static_cast<double>(tone.longestGap) / SINK_RATE;
    EXPECT_GT(hold, 0.3) << "the hold is a pause in the tone";
    EXPECT_NEAR(tone.seconds - hold, 0.5, 0.01) << "all of the tone was played";
}

// What the server holds for the stream and its sink's buffer, with what waits in the sink, is
// never more than the latency asked for after a halt, and the music does run that far ahead.
TEST(PulseSink, TheMusicRunsAheadOfTheLoudspeakerByTheLatency) {
    if (InsidePrivateServer()) {
        for (uint32_t latencyMs : {40u, 100u}) {
            std::string error;
            auto sink = host::PulseSink::Open("default", latencyMs, error);
            ASSERT_NE(sink, nullptr) << error;
            std::chrono::microseconds most{0};
            PlayTone(*sink, 44100, 1.0, [&](machine::Nanoseconds cardTime) {
                // Past the start, once the stream plays.
                if (cardTime < NS_PER_SECOND / 4) return;
                const auto latency = sink->Latency();
                ASSERT_TRUE(latency.has_value());
                most = std::max(most, *latency);
            });
            const auto asked = std::chrono::milliseconds(latencyMs);
            std::cout << "at most " << most.count() << " us ahead at " << latencyMs << " ms\n";
            // One 20-ms run of the card at most may be short of its queue: the lower bound.
            EXPECT_LE(most, asked + std::chrono::milliseconds(2)) << latencyMs << " ms";
            EXPECT_GE(most, asked - std::chrono::milliseconds(20)) << latencyMs << " ms";
        }
        return;
    }
    TempDirectory dir("pulse-latency");
    const RunResult inside = RunInsidePrivateServer("-", dir);
    if (inside.status == SKIP_STATUS) GTEST_SKIP() << "no PulseAudio: " << inside.output;
    EXPECT_EQ(inside.status, 0) << inside.output;
    std::cout << inside.output;
}

// The sound device's choice: the server directly unless SDL_AUDIODRIVER asks for SDL; a sink
// named by its name; an unknown name refused with the sinks there are.
TEST(PulseSink, TheServerIsSpokenToDirectlyUnlessSdlsDriverIsAskedFor) {
    if (InsidePrivateServer()) {
        std::string error;
        host::AudioOptions options;
        options.device = "ci_sink";
        unsetenv("SDL_AUDIODRIVER");
        auto direct = host::OpenAudioOutput(options, error);
        EXPECT_NE(dynamic_cast<host::PulseSink*>(direct.get()), nullptr) << error;
        direct.reset();
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        options.device = "default";
        auto throughSdl = host::OpenAudioOutput(options, error);
        EXPECT_NE(dynamic_cast<host::SdlSink*>(throughSdl.get()), nullptr) << error;
        throughSdl.reset();
        unsetenv("SDL_AUDIODRIVER");
        EXPECT_EQ(host::PulseSink::Open("no such sink", 40, error), nullptr);
        EXPECT_NE(error.find("'no such sink'"), std::string::npos) << error;
        EXPECT_NE(error.find("'ci_sink'"), std::string::npos) << error;
        return;
    }
    TempDirectory dir("pulse-choice");
    const RunResult inside = RunInsidePrivateServer("-", dir);
    if (inside.status == SKIP_STATUS) GTEST_SKIP() << "no PulseAudio: " << inside.output;
    EXPECT_EQ(inside.status, 0) << inside.output;
}

TEST(PulseSink, AMissingLibraryIsNoPulseAudioWithTheLoadersReason) {
    constexpr const char* MISSING = "libzirk-no-such-library.so.0";
    std::string error;
    EXPECT_EQ(host::PulseSink::Open("default", 40, error, MISSING), nullptr);
    EXPECT_EQ(error.rfind("no PulseAudio (", 0), 0u) << error;
    EXPECT_NE(error.find(MISSING), std::string::npos) << error;
}

}  // namespace
