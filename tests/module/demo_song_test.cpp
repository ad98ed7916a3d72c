// The demo song the build writes: both files load, with the channels they promise and a length
// of music a listener can sit through.
#include <gtest/gtest.h>

#include <filesystem>

#include "load_helpers.h"
#include "support/module_builder.h"

namespace zirk::testkit {
namespace {

namespace fs = std::filesystem;

// Seconds of music, following speed, tempo and pattern breaks the way the song plays them.
double SongSeconds(const Module& m) {
    double seconds = 0;
    int speed = m.initialSpeed, tempo = m.initialTempo;
    for (unsigned o = 0; o < m.orderCount; ++o) {
        const PatternCell* cells = m.patterns[m.orders[o]];
        for (int row = 0; row < ROWS_PER_PATTERN; ++row) {
            bool brk = false;
            for (int c = 0; c < m.channelCount; ++c) {
                const PatternCell& cell = cells[row * m.rowStride + c];
                if (cell.effect == FX_SET_TEMPO && cell.param > 0) speed = cell.param;
                if (cell.effect == FX_SET_BPM) tempo = cell.param;
                if (cell.effect == FX_PATTERN_BREAK) brk = true;
            }
            seconds += speed * 2.5 / tempo;
            if (brk) break;
        }
    }
    return seconds;
}

TEST(DemoSong, BothFilesLoadAndLastHalfAMinuteToAMinute) {
    const fs::path dir = fs::path(ZIRK_BINARY_DIR) / "demo";
    if (!fs::exists(dir / "DEMO.MOD")) GTEST_SKIP() << "the demo target has not been built";
    struct Expect {
        const char* name;
        ModuleLoader loader;
        int channels;
    };
    for (const Expect& e : {Expect{"DEMO.MOD", LoadMod, 4}, Expect{"DEMO.S3M", LoadS3m, 10}}) {
        SCOPED_TRACE(e.name);
        LoadResult r = LoadBytes(e.loader, ReadFile(dir / e.name));
        ASSERT_TRUE(r.module) << r.error;
        ExpectModelInvariants(*r.module, e.name);
        EXPECT_EQ(r.module->channelCount, e.channels);
        EXPECT_EQ(r.module->instrumentCount >= 6, true);
        const double seconds = SongSeconds(*r.module);
        EXPECT_GE(seconds, 30.0);
        EXPECT_LE(seconds, 60.0);
    }
}

}  // namespace
}  // namespace zirk::testkit
