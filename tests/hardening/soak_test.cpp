// A soak: one playlist of every real module, five seconds of music each, rendered offline in
// one run of the program. It ends normally, plays every module, and the resident memory when
// the last module plays is no more than when the first one did, give or take a small margin: a
// module, its channels or its samples on the card that outlive their song would show here. In
// the sanitizer build the same run is watched for leaks and undefined behaviour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hardening/real_files.h"
#include "hardening/whole_run.h"
#include "host/key_source.h"
#include "support/module_builder.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer run-time's own call (its header comes with clang only).
extern "C" void __sanitizer_purge_allocator();
#define ZIRK_PURGE_ALLOCATOR() __sanitizer_purge_allocator()
#else
#define ZIRK_PURGE_ALLOCATOR() ((void)0)
#endif

namespace zirk::hardening {
namespace {

constexpr machine::Nanoseconds LENGTH = 5 * machine::NS_PER_SECOND;
// What the allocator may keep on top of the first module's memory (arenas, caches).
constexpr long MARGIN_KB = 4096;

long ResidentKb() {
    // The sanitizer keeps freed blocks in quarantine; hand them back before looking.
    ZIRK_PURGE_ALLOCATOR();
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Files under a module's name that are another format (an XM named .mod): the program rightly
// stops the list at them.
bool PlayableFormat(const std::vector<uint8_t>& b) {
    return !(b.size() >= 17 && std::memcmp(b.data(), "Extended Module: ", 17) == 0);
}

TEST(Soak, EveryRealModuleInOnePlaylistAndTheMemoryStaysPut) {
    std::vector<fs::path> files;
    for (const fs::path& path : RealModules()) {
        if (PlayableFormat(testkit::ReadFile(path))) files.push_back(path);
    }
    if (files.empty()) GTEST_SKIP() << NO_REAL_MODULES;
    if (std::ifstream("/proc/self/status").fail()) GTEST_SKIP() << "no /proc/self/status";
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const fs::path list = scratch.path() / "ALL.LST";
    {
        std::ofstream out(list);
        for (const fs::path& path : files) out << path.string() << "\n";
    }

    ResetProgram();
    std::vector<long> resident;
    int status = -1;
    std::string console;
    machine::Nanoseconds cardTime = 0;
    {
        CountingSink sink;
        testkit::TestPc pc;
        pc.machine.SetAudioSink(&sink);
        host::MusicLengthLimit limit(&pc.keys, pc.machine.clock, pc.machine.gf1, LENGTH);
        pc.machine.SetKeySource(&limit);
        // A new name at a halt: the next module has loaded and plays.
        std::string playing;
        pc.machine.onHalt = [&] {
            if (playing == moduleName) return;
            playing = moduleName;
            resident.push_back(ResidentKb());
        };
        status = pc.Run(ZirkMain, {"@" + list.string()});
        pc.machine.onHalt = nullptr;
        console = pc.host.console;
        cardTime = pc.machine.clock.now;
    }
    ResetProgram();

    EXPECT_EQ(status, EXIT_STATUS_OK) << console;
    ASSERT_EQ(resident.size(), files.size()) << "every module plays";
    // A module that ends by itself before the limit takes less; none takes more.
    EXPECT_LE(cardTime, static_cast<machine::Nanoseconds>(files.size()) * (LENGTH + LENGTH / 5));
    long highest = 0;
    for (long kb : resident) highest = std::max(highest, kb);
    std::printf("resident memory: first module %ld kB, last %ld kB, highest %ld kB\n",
                resident.front(), resident.back(), highest);
    EXPECT_LE(resident.back(), resident.front() + MARGIN_KB);
}

}  // namespace
}  // namespace zirk::hardening
