#include "host/null_sink.h"

#include <gtest/gtest.h>

#include <optional>

#include "host/audio_output.h"

namespace {

using machine::Nanoseconds;
using machine::NS_PER_MS;

// A wall clock that moves only when told to, and records the sleeps asked of it.
struct ScriptedWall {
    Nanoseconds now = 1'000 * NS_PER_MS;
    std::optional<Nanoseconds> sleptUntil;
    host::WallClock Clock() {
        return {[this] { return now; },
                [this](Nanoseconds when) {
                    sleptUntil = when;
                    now = std::max(now, when);
                }};
    }
};

TEST(NullSink, HoldsTheCardWithinTheLatencyOfTheWallClock) {
    // Each step: wall time passing before the halt, the card time the halt reached, and how long
    // the halt then sleeps (0 for none).
    struct Step {
        Nanoseconds wallPasses;
        Nanoseconds cardTime;
        Nanoseconds sleeps;
    };
    const Step steps[] = {
        {0, 5 * NS_PER_MS, 0},                             // the first halt starts the loudspeaker
        {0, 30 * NS_PER_MS, 0},                            // 25 ms ahead: within the latency
        {0, 65 * NS_PER_MS, 20 * NS_PER_MS},               // 60 ms ahead: down to 40
        {10 * NS_PER_MS, 85 * NS_PER_MS, 10 * NS_PER_MS},  // playing 35: 50 ahead
        {5 * NS_PER_MS, 90 * NS_PER_MS, 0},                // playing 50: exactly 40 ahead
    };
    ScriptedWall wall;
    host::NullSink sink(40 * NS_PER_MS, wall.Clock());
    EXPECT_TRUE(sink.RealTime());
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "card at " << step.cardTime / NS_PER_MS << " ms");
        wall.now += step.wallPasses;
        wall.sleptUntil.reset();
        const Nanoseconds before = wall.now;
        sink.Pace(step.cardTime);
        EXPECT_EQ(wall.now - before, step.sleeps);
    }
}

// A busy program (a long module load) leaves the card behind the wall clock: like a device that
// ran dry, the loudspeaker waits for it instead of letting the music race to catch up.
TEST(NullSink, CardBehindTheClockStartsAfreshInsteadOfRacing) {
    ScriptedWall wall;
    host::NullSink sink(40 * NS_PER_MS, wall.Clock());
    sink.Pace(0);
    wall.now += 2'000 * NS_PER_MS;  // two seconds of loading
    sink.Pace(10 * NS_PER_MS);
    EXPECT_FALSE(wall.sleptUntil.has_value());
    sink.Pace(100 * NS_PER_MS);  // 90 ms beyond the restart point: sleep 50
    ASSERT_TRUE(wall.sleptUntil.has_value());
    EXPECT_EQ(*wall.sleptUntil, (1'000 + 2'000 + 50) * NS_PER_MS);
}

// The wall time of a run equals its music time less the latency, whatever the halts' spacing.
TEST(NullSink, TenSecondsOfMusicTakeTenSecondsOfWallTime) {
    ScriptedWall wall;
    host::NullSink sink(40 * NS_PER_MS, wall.Clock());
    const Nanoseconds start = wall.now;
    for (Nanoseconds card = 0; card <= 10'000 * NS_PER_MS; card += 20 * NS_PER_MS + card % 7) {
        sink.Pace(card);
        wall.now += 100'000;  // the program's own work per tick: 0.1 ms
    }
    EXPECT_NEAR(static_cast<double>(wall.now - start) / NS_PER_MS, 10'000 - 40, 21);
}

TEST(NullSink, AudioNullChoosesIt) {
    host::AudioOptions options;
    options.device = "null";
    std::string error;
    auto sink = host::OpenAudioOutput(options, error);
    ASSERT_NE(sink, nullptr) << error;
    EXPECT_TRUE(sink->RealTime());
    EXPECT_NE(dynamic_cast<host::NullSink*>(sink.get()), nullptr);
}

}  // namespace
