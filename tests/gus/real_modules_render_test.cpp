// Every real module under $ZIRK_REAL_MODULES (tests/scripts/fetch_real_modules.sh) plays on the
// emulated PC for 20 seconds of music without an error, and makes sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/zirk_main.h"
#include "support/test_pc.h"

namespace zirk {
namespace {

namespace fs = std::filesystem;

constexpr machine::Nanoseconds MUSIC = 20 * machine::NS_PER_SECOND;

std::vector<fs::path> RealModules(const char* root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (entry.is_regular_file() && (ext == ".mod" || ext == ".s3m")) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// An XM file stored under a .mod name is not ours to play.
bool IsExtendedModule(const fs::path& path) {
    char head[17] = {};
    std::ifstream(path, std::ios::binary).read(head, sizeof head);
    return std::memcmp(head, "Extended Module: ", sizeof head) == 0;
}

TEST(RealModulesRender, EachPlaysTwentySecondsWithSound) {
    const char* root = std::getenv("ZIRK_REAL_MODULES");
    if (root == nullptr || *root == '\0') {
        GTEST_SKIP() << "ZIRK_REAL_MODULES is not set; run tests/scripts/fetch_real_modules.sh DIR "
                        "and export ZIRK_REAL_MODULES=DIR";
    }
    const std::vector<fs::path> files = RealModules(root);
    ASSERT_FALSE(files.empty());
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        testkit::TestPc pc;
        pc.keys.At(MUSIC, {27});
        const int status = pc.Run(ZirkMain, {path.string()});
        if (IsExtendedModule(path)) {
            EXPECT_EQ(status, EXIT_STATUS_ERROR);
            continue;
        }
        ASSERT_EQ(status, EXIT_STATUS_OK) << pc.host.console;
        const auto loudest =
            std::max_element(pc.sink.samples.begin(), pc.sink.samples.end(),
                             [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
        ASSERT_NE(loudest, pc.sink.samples.end());
        EXPECT_GT(std::abs(*loudest), 256) << "silent throughout";
        // A song may end before the 20 seconds; one that runs on must not stop early.
        EXPECT_LE(pc.machine.clock.now, MUSIC + machine::NS_PER_SECOND);
    }
}

}  // namespace
}  // namespace zirk
