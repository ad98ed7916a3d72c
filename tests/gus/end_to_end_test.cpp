// Whole modules on the emulated PC: loaded, uploaded, ticked by the card's own timer interrupt and
// mixed by the emulated GF1 into an in-memory sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/zirk_main.h"
#include "engine/engine.h"
#include "gus/card.h"
#include "gus/registers.h"
#include "gus/timer_irq.h"
#include "module/loader.h"
#include "platform/ports.h"
#include "support/module_builder.h"
#include "support/test_pc.h"

namespace zirk::gustest {
namespace {

namespace fs = std::filesystem;
using machine::Nanoseconds;
using machine::NS_PER_MS;
using machine::NS_PER_SECOND;
using testkit::BuildMod;
using testkit::BuildS3m;
using testkit::Fx;
using testkit::Looped;
using testkit::ModSpec;
using testkit::Note;
using testkit::Pattern;
using testkit::S3mSpec;
using testkit::SineSample;

// A one-note MOD: C-2 on channel 0 with a looped sine of `sineLength` bytes at speed `speed` and
// tempo `tempo`; a pattern break on row `rows` - 1 then ends the one-order song.
ModSpec OneNoteSong(uint32_t sineLength, int rows, int speed = 6, int tempo = 125) {
    ModSpec spec;
    spec.samples.push_back(Looped(SineSample(sineLength), 0, sineLength));
    spec.orders = {0};
    spec.patterns.push_back(Pattern(64, 4));
    spec.patterns[0].At(0, 0) = Note("C-2", 1, 'F', speed);
    spec.patterns[0].At(0, 1) = Fx('F', tempo);
    if (rows < 64) spec.patterns[0].At(rows - 1, 2) = Fx('D', 0);
    return spec;
}

class EndToEndTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zirk-gus-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch = pattern;
        ResetPlayer();
        ResetGusCard();
        pc = std::make_unique<testkit::TestPc>();
    }
    void TearDown() override {
        if (player.playing) StopPlaying();
        if (module != nullptr) FreeModule(module);
        pc.reset();
        ResetPlayer();
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = scratch / name;
        EXPECT_TRUE(testkit::WriteFile(path, bytes));
        return path.string();
    }

    // Loads and starts a module the way the driver does, without the status screen.
    void Start(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = Write(name, bytes);
        module = LoadModule(path.c_str());
        ASSERT_NE(module, nullptr) << "lastError " << lastError;
        StartPlaying(module);
        ASSERT_EQ(lastError, ERR_OK);
    }

    // Lets card time run by halting, as the main loop's wait does. Each tick is recorded with the
    // card time of the timer interrupt that ran it.
    void RunFor(Nanoseconds duration) {
        const Nanoseconds end = pc->machine.clock.now + duration;
        while (pc->machine.clock.now < end && !player.stopRequested) {
            const Nanoseconds due = pc->machine.gf1.NextEvent();
            const uint32_t before = player.tickCount;
            platform::Halt();
            if (player.tickCount != before) tickTimes.push_back(due);
        }
    }

    // Left plus right, from `fromSeconds` on.
    std::vector<int> Mono(double fromSeconds, double toSeconds = 1e9) const {
        std::vector<int> mono;
        const auto& s = pc->sink.samples;
        const size_t rate = pc->sink.runs.empty() ? 44100 : pc->sink.runs.back().frameRate;
        const size_t first = static_cast<size_t>(fromSeconds * rate);
        const size_t last = std::min(s.size() / 2, static_cast<size_t>(toSeconds * rate));
        for (size_t i = first; i < last; ++i) mono.push_back(s[2 * i] + s[2 * i + 1]);
        return mono;
    }

    static int Peak(const std::vector<int>& samples) {
        int peak = 0;
        for (int v : samples) peak = std::max(peak, std::abs(v));
        return peak;
    }

    fs::path scratch;
    std::unique_ptr<testkit::TestPc> pc;
    Module* module = nullptr;
    std::vector<Nanoseconds> tickTimes;
};

TEST_F(EndToEndTest, ASineAtC2SoundsAtItsSampleRateOverItsLength) {
    Start("SINE.MOD", BuildMod(OneNoteSong(32, 64)));
    RunFor(1200 * NS_PER_MS);
    ASSERT_EQ(pc->sink.runs.size(), 1u);
    EXPECT_EQ(pc->sink.runs[0].frameRate, 44100u);
    const std::vector<int> mono = Mono(0.2, 1.2);
    ASSERT_GT(Peak(mono), 1000);
    int rising = 0;
    for (size_t i = 1; i < mono.size(); ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0) ++rising;
    }
    // 8363 / 32 = 261.3 Hz; the frequency control word rounds it to 261.1 Hz at 44100 Hz.
    EXPECT_NEAR(rising, 8363.0 / 32, 2.0);
}

TEST_F(EndToEndTest, AMutedChannelIsSilent) {
    Start("SINE.MOD", BuildMod(OneNoteSong(32, 64)));
    RunFor(300 * NS_PER_MS);
    const size_t mutedAt = pc->sink.FrameCount();
    EXPECT_GT(Peak(Mono(0.1, 0.3)), 1000);
    player.channels[0]->muted = 1;
    RunFor(300 * NS_PER_MS);
    // One tick to notice, and the fall to the quietest volume.
    const double quietFrom = (mutedAt + 44100 * 0.03) / 44100.0;
    EXPECT_LE(Peak(Mono(quietFrom)), 2);
    player.channels[0]->muted = 0;
    RunFor(100 * NS_PER_MS);
    EXPECT_GT(Peak(Mono(quietFrom + 0.3 + 0.03)), 1000);
}

TEST_F(EndToEndTest, TicksComeEveryCountTimesDividerTimes80Microseconds) {
    // Tempo 125 first, then tempo 32 from row 4 (one tick per four interrupts of 19.52 ms).
    ModSpec spec = OneNoteSong(32, 64, 1);
    spec.patterns[0].At(4, 1) = Fx('F', 32);
    Start("TEMPO.MOD", BuildMod(spec));
    RunFor(1500 * NS_PER_MS);
    ASSERT_GT(tickTimes.size(), 20u);
    const TimerSetting fast = TimerSettingForTempo(125);
    const TimerSetting slow = TimerSettingForTempo(32);
    const Nanoseconds fastPeriod = fast.count * fast.divider * 80000;
    const Nanoseconds slowPeriod = slow.count * slow.divider * 80000;
    ASSERT_EQ(fastPeriod, 20 * NS_PER_MS);
    ASSERT_EQ(slowPeriod, 78080000);
    // Speed 1: one row a tick. Rows 0..4 run at tempo 125; the set-tempo on row 4's tick
    // reprograms the timer, so the ticks after it come at the new period.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(tickTimes[i] - tickTimes[i - 1], fastPeriod) << i;
    }
    for (size_t i = 6; i < tickTimes.size(); ++i) {
        EXPECT_EQ(tickTimes[i] - tickTimes[i - 1], slowPeriod) << i;
    }
    EXPECT_EQ(gusCard.timerDivider, 4u);
}

TEST_F(EndToEndTest, SixteenChannelS3mRunsSixteenVoicesAt38587Hz) {
    S3mSpec spec;
    spec.channels = 16;
    spec.instruments.push_back(Looped(SineSample(64), 0, 64));
    spec.orders = {0};
    spec.patterns.push_back(Pattern(64, 16));
    for (int c = 0; c < 16; ++c) spec.patterns[0].At(0, c) = Note("C-4", 1);
    Start("SIXTEEN.S3M", BuildS3m(spec));
    RunFor(200 * NS_PER_MS);
    EXPECT_EQ(gusCard.voiceCount, 16u);
    EXPECT_EQ(gusCard.outputFrequency, 38587u);
    EXPECT_EQ(pc->machine.gf1.OutputRate(), 38587u);
    ASSERT_FALSE(pc->sink.runs.empty());
    EXPECT_EQ(pc->sink.runs.back().frameRate, 38587u);
    // Every channel's voice runs; the interrupt stays off while the test reads the card.
    const platform::InterruptState state = platform::SaveAndDisableInterrupts();
    for (uint8_t v = 0; v < 16; ++v) {
        SelectVoice(v);
        EXPECT_EQ(Gf1Read8(hw::gf1::REG_VOICE_CONTROL + hw::gf1::READ_OFFSET) & 3, 0) << int(v);
    }
    platform::RestoreInterrupts(state);
    EXPECT_GT(Peak(Mono(0.1)), 1000);
}

TEST_F(EndToEndTest, TheWholeProgramRendersTheSongsTicksAndNoMore) {
    // Speed 6, tempo 125, a pattern break on row 31: the break moves on at once, on the row's
    // first tick, so 31 rows of 6 ticks and the tick that finds the end, each 20 ms.
    const std::string path = Write("SONG.MOD", BuildMod(OneNoteSong(32, 32)));
    EXPECT_EQ(pc->Run(ZirkMain, {path}), EXIT_STATUS_OK);
    const double seconds = static_cast<double>(pc->sink.FrameCount()) / 44100;
    EXPECT_NEAR(seconds, (31 * 6 + 1) * 0.020, 0.020);
}

TEST_F(EndToEndTest, OfflineRenderingIsDeterministic) {
    const std::string path = Write("SONG.MOD", BuildMod(OneNoteSong(32, 16)));
    EXPECT_EQ(pc->Run(ZirkMain, {path}), EXIT_STATUS_OK);
    const std::vector<int16_t> first = pc->sink.samples;
    ASSERT_FALSE(first.empty());
    pc.reset();
    ResetPlayer();
    ResetGusCard();
    pc = std::make_unique<testkit::TestPc>();
    EXPECT_EQ(pc->Run(ZirkMain, {path}), EXIT_STATUS_OK);
    EXPECT_EQ(pc->sink.samples, first);
}

}  // namespace
}  // namespace zirk::gustest
