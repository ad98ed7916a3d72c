// Every MOD and S3M file under $ZIRK_REAL_MODULES (tests/scripts/fetch_real_modules.sh unpacks
// Debian game packages there) loads and keeps the model's invariants, or, when it really is
// another format, fails with the loader's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "load_helpers.h"
#include "module/loader.h"
#include "support/module_builder.h"

namespace zirk::testkit {
namespace {

namespace fs = std::filesystem;

std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::vector<fs::path> RealModules(const char* root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = LowerExtension(entry.path());
        if (ext == ".mod" || ext == ".s3m") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Formats that turn up under a .mod name and that the MOD loader cannot hold.
bool IsAnotherFormat(const std::vector<uint8_t>& b) {
    const bool s3m = b.size() >= 0x30 && b[0x1C] == 0x1A && std::memcmp(&b[0x2C], "SCRM", 4) == 0;
    const bool xm = b.size() >= 17 && std::memcmp(b.data(), "Extended Module: ", 17) == 0;
    return s3m || xm;
}

TEST(RealModules, LoadOrFailWithTheLoadersCode) {
    const char* root = std::getenv("ZIRK_REAL_MODULES");
    if (root == nullptr || *root == '\0') {
        GTEST_SKIP() << "ZIRK_REAL_MODULES is not set; run tests/scripts/fetch_real_modules.sh DIR "
                        "and export ZIRK_REAL_MODULES=DIR";
    }
    const std::vector<fs::path> files = RealModules(root);
    ASSERT_FALSE(files.empty()) << "no *.mod or *.s3m under " << root;
    int loaded = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadFile(path);
        const bool s3m = LowerExtension(path) == ".s3m";
        LoadResult r = LoadBytes(s3m ? LoadS3m : LoadMod, bytes);
        if (r.module) {
            ++loaded;
            ExpectModelInvariants(*r.module, path.filename().string());
            EXPECT_GT(r.module->orderCount, 0);
            continue;
        }
        // A file that fails must really be something else: every real S3M and MOD loads.
        if (s3m) {
            ADD_FAILURE() << "S3M failed with code " << r.error;
        } else if (IsAnotherFormat(bytes)) {
            // The MOD loader accepts any signature, so it fails where the bytes run out.
            EXPECT_TRUE((r.error >= ERR_SEEK && r.error <= ERR_READ_SAMPLES) ||
                        r.error == ERR_NOTHING_TO_PLAY)
                << r.error;
        } else {
            ADD_FAILURE() << "MOD failed with code " << r.error;
        }
    }
    std::printf("%d of %zu real modules loaded\n", loaded, files.size());
}

}  // namespace
}  // namespace zirk::testkit
