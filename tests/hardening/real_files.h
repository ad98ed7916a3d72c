// The real modules the hardening tests run ($ZIRK_REAL_MODULES, unpacked by
// tests/scripts/fetch_real_modules.sh), and a scratch directory for the files a run reads.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zirk::hardening {

namespace fs = std::filesystem;

inline std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Every *.mod and *.s3m below the directory $ZIRK_REAL_MODULES names, in name order; empty when
// it is not set.
inline std::vector<fs::path> RealModules() {
    std::vector<fs::path> found;
    const char* root = std::getenv("ZIRK_REAL_MODULES");
    if (root == nullptr || *root == '\0' || !fs::is_directory(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = LowerExtension(entry.path());
        if (ext == ".mod" || ext == ".s3m") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

inline constexpr const char* NO_REAL_MODULES =
    "ZIRK_REAL_MODULES is not set; run tests/scripts/fetch_real_modules.sh DIR and export "
    "ZIRK_REAL_MODULES=DIR";

class ScratchDirectory {
  public:
    ScratchDirectory() {
        char pattern[] = "/tmp/zirk-hardening-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Sanitizer and debug builds run the program many times slower: the tests then take fewer cases.
constexpr bool SlowBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace zirk::hardening
