// The card renders nothing before the instant its next frame falls due: that instant must be
// exactly the first at which the frame count moves on, at every rate and far from the anchor.
#include <gtest/gtest.h>

#include <cstdint>

#include "machine/gf1_frame_clock.h"

namespace machine::gf1 {
namespace {

struct DueCase {
    uint32_t rate;
    Nanoseconds anchor;
    uint64_t frame;
};

class FrameClockDueTimeTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(FrameClockDueTimeTest, IsTheFirstInstantTheFrameIsDue) {
    const DueCase& c = GetParam();
    FrameClock clock;
    clock.ChangeRate(c.rate, c.anchor);
    const Nanoseconds due = clock.DueTime(c.frame);
    EXPECT_GE(clock.DueSinceAnchor(due), c.frame);
    EXPECT_LT(clock.DueSinceAnchor(due - 1), c.frame);
}

// 44100 and 19293 Hz divide a second unevenly (14 and 32 voices); 8 hours in is a long real-time
// session, where frame times in nanoseconds no longer fit a product with the second.
INSTANTIATE_TEST_SUITE_P(Rates, FrameClockDueTimeTest,
                         ::testing::Values(DueCase{44100, 0, 1}, DueCase{44100, 0, 2},
                                           DueCase{44100, 0, 44100}, DueCase{44100, 0, 44101},
                                           DueCase{19293, 123'456'789, 1},
                                           DueCase{19293, 123'456'789, 19292},
                                           DueCase{19293, 5, 19293 * 3 + 7},
                                           DueCase{44100, 0, 44100ull * 3600 * 8 + 1},
                                           DueCase{1, 0, 1}, DueCase{1'000'000'000, 42, 17}));

TEST(FrameClockTest, DueTimeFollowsARateChange) {
    FrameClock clock;
    clock.ChangeRate(44100, 0);
    clock.renderedSinceAnchor = 100;
    clock.ChangeRate(19293, 2'000'000);
    EXPECT_EQ(clock.DueTime(1), 2'000'000 + (NS_PER_SECOND + 19292) / 19293);
}

}  // namespace
}  // namespace machine::gf1
