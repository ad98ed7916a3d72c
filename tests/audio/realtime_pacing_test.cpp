// With `--audio null` the program plays in real time without sound: a song takes as long as its
// music, not as long as the host needs to compute it. Offline it is not paced at all.
#include <gtest/gtest.h>

#include "program_run.h"
#include "support/module_builder.h"

namespace {

using namespace audio_test;

TEST(RealTimePacing, TenSecondSongTakesItsMusicTimeWithTheNullDevice) {
    TempDirectory dir("pacing");
    const std::string module = dir / "TEN.MOD";
    ASSERT_TRUE(zirk::testkit::WriteFile(module, TenSecondMod()));

    // The song's own length, from its offline render.
    const RunResult offline =
        RunProgram({ZIRK_EXECUTABLE, "-o", dir / "ten.wav", module}, dir / "offline.log");
    ASSERT_EQ(offline.status, 0) << offline.output;
    const Recording rendered = ReadSoundFile(dir / "ten.wav");
    ASSERT_EQ(rendered.rate, 44100u);
    const double music = static_cast<double>(rendered.samples.size() / 2) / rendered.rate;
    ASSERT_NEAR(music, 10.0, 0.2);
    EXPECT_LT(offline.seconds, music - 1.0) << "the offline render was paced";

    const RunResult live =
        RunProgram({ZIRK_EXECUTABLE, "--audio", "null", module}, dir / "live.log");
    ASSERT_EQ(live.status, 0) << live.output;
    // The music runs at most the latency (40 ms) ahead of the clock; start-up and the end add a
    // little.
    EXPECT_GT(live.seconds, music - 0.1) << live.output;
    EXPECT_LT(live.seconds, music + 1.5) << live.output;
}

}  // namespace
