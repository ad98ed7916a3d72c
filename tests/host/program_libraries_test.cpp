// The zirk executable starts with none of the libraries it loads only on demand: the sound
// device's (SDL2 and libpulse), the rate converter's (and the OpenMP runtime beneath it), the
// FLAC writer's.
#include <gtest/gtest.h>

#include "loaded_libraries.h"

namespace host {
namespace {

TEST(ProgramLibraries, NoneOfTheOnDemandLibrariesIsLinked) {
    const std::vector<std::string> needed = NeededLibraries(ZIRK_EXECUTABLE);
    ASSERT_FALSE(needed.empty()) << "no dynamic section read from " << ZIRK_EXECUTABLE;
    for (const std::string& name : needed) {
        for (const char* onDemand : {"SDL", "pulse", "soxr", "gomp", "sndfile"}) {
            EXPECT_EQ(name.find(onDemand), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace host
