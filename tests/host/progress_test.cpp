#include "host/progress.h"

#include <gtest/gtest.h>

namespace host {
namespace {

constexpr machine::Nanoseconds S = machine::NS_PER_SECOND;

TEST(Progress, LineShowsMusicTimeAndSpeed) {
    EXPECT_EQ(FormatProgress("DEMO.MOD", 83 * S + S / 2, S / 2, false, 0),
              "DEMO.MOD  1:23.5 of music, 167x real time");
    EXPECT_EQ(FormatProgress("A.S3M", 3 * S, 2 * S, false, 0),
              "A.S3M  0:03.0 of music, 1.5x real time");
    EXPECT_EQ(FormatProgress("A.S3M", 0, S, false, 0), "A.S3M  0:00.0 of music");
    EXPECT_EQ(FormatProgress("X.MOD", 10 * S, 0, false, 0), "X.MOD  0:10.0 of music");
}

TEST(Progress, LineSaysWhenTheLimitStoppedTheModule) {
    EXPECT_EQ(FormatProgress("LOOP.MOD", 600 * S, 10 * S, true, 600 * S),
              "LOOP.MOD  10:00.0 of music, 60x real time (stopped at the limit of 10:00)");
    EXPECT_EQ(FormatProgress("LOOP.MOD", 20 * S, 10 * S, true, 20 * S),
              "LOOP.MOD  0:20.0 of music, 2.0x real time (stopped at the limit of 0:20)");
}

}  // namespace
}  // namespace host
