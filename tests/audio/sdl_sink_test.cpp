#include "host/sdl_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/audio_output.h"
#include "signal_analysis.h"

namespace {

namespace fs = std::filesystem;
using machine::NS_PER_SECOND;

// SDL's "disk" driver plays in real time into a raw file: the whole device path (callback, ring,
// conversion, pacing) runs without a sound card.
class SdlSinkTest : public testing::Test {
  protected:
    void SetUp() override {
        raw_ = fs::temp_directory_path() / ("zirk-sdl-" + std::to_string(::getpid()) + ".raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        fs::remove(raw_);
    }
    std::vector<int16_t> Played() const {
        std::ifstream in(raw_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
        return samples;
    }
    fs::path raw_;
};

TEST_F(SdlSinkTest, PlaysTheCardsSoundAtTheDevicesRate) {
    constexpr uint32_t CARD_RATE = 19293;
    constexpr size_t CHUNK = 386;  // 20 ms of card time, the spacing of halts at 125 BPM
    uint32_t deviceRate = 0;
    uint64_t underruns = 0;
    {
        std::string error;
        auto sink = host::SdlSink::Open("default", 100, error);  // room for a busy test machine
        ASSERT_NE(sink, nullptr) << error;
        EXPECT_TRUE(sink->RealTime());
        deviceRate = sink->DeviceRate();
        ASSERT_GT(deviceRate, 0u);
        // Half a second of a 1 kHz tone, paced at each halt as the machine does.
        for (size_t frame = 0; frame < CARD_RATE / 2; frame += CHUNK) {
            sink->Write(audio_test::StereoSine(1000, CARD_RATE, CHUNK, 10000, frame), CARD_RATE);
            sink->Pace(static_cast<machine::Nanoseconds>(frame + CHUNK) * NS_PER_SECOND /
                       CARD_RATE);
        }
        underruns = sink->Underruns();
        EXPECT_EQ(sink->DroppedFrames(), 0u);
    }
    EXPECT_EQ(underruns, 0u);
    const auto played = Played();
    const auto loud = audio_test::LoudExtent(played, 1000);
    ASSERT_GT(loud.end, loud.first);
    const double seconds = static_cast<double>(loud.end - loud.first) / deviceRate;
    EXPECT_NEAR(seconds, 0.5, 0.01);
    const auto tone = std::span(played).subspan(2 * loud.first, 2 * (loud.end - loud.first));
    // No gap: within the tone the signal never rests near zero for more than a few samples.
    EXPECT_LT(audio_test::LongestQuietRun(tone, 300), 4u);
    const auto left = audio_test::Channel(tone, 0);
    EXPECT_NEAR(audio_test::ZeroCrossingFrequency(left, deviceRate), 1000.0, 1.0);
    EXPECT_NEAR(audio_test::Rms(left), 10000 / std::sqrt(2.0), 100);
}

// Held (the whole PC frozen), the device plays silence and keeps what is queued: the tone goes
// on after the hold with nothing of it lost, and the device never ran short.
TEST_F(SdlSinkTest, AHeldDeviceKeepsWhatIsQueued) {
    constexpr uint32_t CARD_RATE = 19293;
    constexpr size_t CHUNK = 386;
    uint32_t deviceRate = 0;
    uint64_t underruns = 0;
    {
        std::string error;
        auto sink = host::SdlSink::Open("default", 100, error);
        ASSERT_NE(sink, nullptr) << error;
        deviceRate = sink->DeviceRate();
        for (size_t frame = 0; frame < CARD_RATE / 2; frame += CHUNK) {
            sink->Write(audio_test::StereoSine(1000, CARD_RATE, CHUNK, 10000, frame), CARD_RATE);
            sink->Pace(static_cast<machine::Nanoseconds>(frame + CHUNK) * NS_PER_SECOND /
                       CARD_RATE);
            if (frame / CHUNK == 12) {
                // A quarter of a second in: frozen for longer than everything queued.
                sink->Hold(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                sink->Hold(false);
            }
        }
        underruns = sink->Underruns();
        EXPECT_EQ(sink->DroppedFrames(), 0u);
    }
    EXPECT_EQ(underruns, 0u) << "the device ran short while held";
    const auto played = Played();
    const auto loud = audio_test::LoudExtent(played, 1000);
    ASSERT_GT(loud.end, loud.first);
    const auto tone = std::span(played).subspan(2 * loud.first, 2 * (loud.end - loud.first));
    const size_t hold = audio_test::LongestQuietRun(tone, 300);
    EXPECT_GT(static_cast<double>(hold) / deviceRate, 0.3) << "the hold is a pause in the tone";
    EXPECT_NEAR(static_cast<double>(loud.end - loud.first - hold) / deviceRate, 0.5, 0.01)
        << "all of the tone was played";
}

TEST_F(SdlSinkTest, UnknownDeviceNameIsRefusedWithTheName) {
    std::string error;
    EXPECT_EQ(host::SdlSink::Open("no such device", 40, error), nullptr);
    EXPECT_NE(error.find("no such device"), std::string::npos) << error;
}

TEST_F(SdlSinkTest, NoUsableDeviceTellsWhatElseToDo) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    host::AudioOptions options;
    std::string error;
    EXPECT_EQ(host::OpenAudioOutput(options, error), nullptr);
    EXPECT_NE(error.find("-o FILE"), std::string::npos) << error;
    EXPECT_NE(error.find("--audio null"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

}  // namespace
