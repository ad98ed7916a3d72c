// With `--audio null` the program plays in real time without sound: a song takes as long as its
// music, not as long as the host needs to compute it.
#include <gtest/gtest.h>

#include "program_run.h"
#include "support/module_builder.h"

namespace {

using namespace audio_test;

TEST(RealTimePacing, TenSecondSongTakesTenSecondsWithTheNullDevice) {
    TempDirectory dir("pacing");
    const std::string module = dir / "TEN.MOD";
    ASSERT_TRUE(zirk::testkit::WriteFile(module, TenSecondMod()));
    const RunResult run = RunProgram({ZIRK_EXECUTABLE, "--audio", "null", module}, dir / "run.log");
    ASSERT_EQ(run.status, 0) << run.output;
    // The music runs at most the latency ahead of the clock; start-up and the end add a little.
    EXPECT_GT(run.seconds, 10.0 - 0.1) << run.output;
    EXPECT_LT(run.seconds, 10.0 + 1.5) << run.output;
}

// Offline, the same song is not paced, and its file holds exactly 10 seconds.
TEST(RealTimePacing, OfflineRenderIsNotPaced) {
    TempDirectory dir("offline");
    const std::string module = dir / "TEN.MOD";
    ASSERT_TRUE(zirk::testkit::WriteFile(module, TenSecondMod()));
    const RunResult run =
        RunProgram({ZIRK_EXECUTABLE, "-o", dir / "ten.wav", module}, dir / "run.log");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_LT(run.seconds, 9.0);  // a paced run would take 10
    const Recording rendered = ReadSoundFile(dir / "ten.wav");
    ASSERT_EQ(rendered.rate, 44100u);
    EXPECT_NEAR(static_cast<double>(rendered.samples.size() / 2) / rendered.rate, 10.0, 0.05);
}

}  // namespace
