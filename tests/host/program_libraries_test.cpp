// The zirk executable starts with none of the libraries it loads only on demand: the sound
// device's (SDL2 and libpulse), the rate converter's (and the OpenMP runtime beneath it), the
// FLAC writer's, the maths library (for --gain and a rate filter worked out at run time).
#include <gtest/gtest.h>

#include <algorithm>

#include "loaded_libraries.h"

namespace host {
namespace {

TEST(ProgramLibraries, NoneOfTheOnDemandLibrariesIsLinked) {
    const std::vector<std::string> needed = NeededLibraries(ZIRK_EXECUTABLE);
    ASSERT_FALSE(needed.empty()) << "no dynamic section read from " << ZIRK_EXECUTABLE;
    // A shared C++ runtime (the sanitizer builds') needs the maths library itself.
    const bool sharedRuntime = std::any_of(needed.begin(), needed.end(), [](const std::string& n) {
        return n.find("libstdc++") != std::string::npos;
    });
    for (const std::string& name : needed) {
        for (const char* onDemand : {"SDL", "pulse", "soxr", "gomp", "sndfile"}) {
            EXPECT_EQ(name.find(onDemand), std::string::npos) << name;
        }
        if (!sharedRuntime) {
            EXPECT_EQ(name.find("libm."), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace host
