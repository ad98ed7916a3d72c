/*
 * Checks how the environment for a DOS program is prepared: StartupEnvironment keeps the given
 * variables and appends an ULTRASND entry for the emulated card, unless one is there already or
 * the last argument turns this off.
 */
#include "host/launcher.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using Environment = std::vector<std::string>;

TEST(Autoexec, AddsUltrasndMatchingTheCard) {
    // The port is written in hexadecimal with capitals and no prefix, the interrupt in decimal:
    // 0x2A0 and 15 give 2A0,1,1,15,7.
    EXPECT_EQ(StartupEnvironment({"PATH=/bin"}, 0x220, 11, false),
              (Environment{"PATH=/bin", "ULTRASND=220,1,1,11,7"}));
    EXPECT_EQ(StartupEnvironment({}, 0x240, 5, false), (Environment{"ULTRASND=240,1,1,5,7"}));
    EXPECT_EQ(StartupEnvironment({}, 0x2A0, 15, false), (Environment{"ULTRASND=2A0,1,1,15,7"}));
}

TEST(Autoexec, TheUsersOwnUltrasndWins) {
    const Environment own = {"ULTRASND=260,1,1,7,7", "HOME=/h"};
    EXPECT_EQ(StartupEnvironment(own, 0x220, 11, false), own);
    // Even an empty one: the program then reports its bad format, as on a real PC.
    EXPECT_EQ(StartupEnvironment({"ULTRASND="}, 0x220, 11, false), Environment{"ULTRASND="});
}

TEST(Autoexec, NoAutoexecLeavesItOut) {
    EXPECT_EQ(StartupEnvironment({"PATH=/bin"}, 0x220, 11, true), Environment{"PATH=/bin"});
    const Environment own = {"ULTRASND=260,1,1,7,7"};
    EXPECT_EQ(StartupEnvironment(own, 0x220, 11, true), own);
}

TEST(Autoexec, ANameThatOnlyStartsLikeItIsNotUltrasnd) {
    // The name has to match up to the "=", so ULTRASND16 doesn't hold back the real entry.
    EXPECT_EQ(StartupEnvironment({"ULTRASND16=1"}, 0x220, 11, false),
              (Environment{"ULTRASND16=1", "ULTRASND=220,1,1,11,7"}));
}

}  // namespace
}  // namespace host
