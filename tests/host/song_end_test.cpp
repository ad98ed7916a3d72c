// The program played on the emulated PC, its end left to the song analysis: a song that ends
// stops on the analysis' tick, a looping one is stopped on the tick that decodes its repeated row
// again (after as many more loops as asked), and the render lasts what the analysis says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "driver/driver_state.h"
#include "driver/zirk_main.h"
#include "engine/player.h"
#include "gus/timer_irq.h"
#include "hardening/real_files.h"
#include "host/key_source.h"
#include "host/song_watch.h"
#include "host/temp_dir.h"
#include "support/module_builder.h"
#include "support/test_pc.h"

namespace host {
namespace {

using namespace zirk::testkit;
using zirk::analysis::SongEnd;
using zirk::analysis::SongLength;

constexpr machine::Nanoseconds MINUTE = 60 * machine::NS_PER_SECOND;

struct Played {
    int status = -1;
    SongLength song;
    uint64_t ticks = 0;                  // the module's ticks when it stopped
    machine::Nanoseconds since = 0;      // card time its music started (the card's start)
    machine::Nanoseconds firstTick = 0;  // card time of its first tick
    machine::Nanoseconds end = 0;        // card time the run ended (the render's end)
    uint16_t order = 0, row = 0;         // the position the program stopped on
    uint16_t tempo = 0;
};

// Plays one file to its end with the song-end keys (no other keys), as a render does.
Played Play(const std::string& path, uint32_t loops) {
    zirk::ResetProgram();
    Played played;
    {
        TestPc pc;
        SongWatch watch(pc.machine.clock, pc.machine.gf1);
        SongEndKeys keys(&pc.keys, watch, loops, 10 * MINUTE, pc.machine.clock);
        pc.machine.SetKeySource(&keys);
        pc.machine.onHalt = [&] {
            watch.Update();
            if (watch.Playing()) {
                played.song = watch.Song();
                played.ticks = watch.Ticks();
                played.since = watch.Since();
                played.firstTick = watch.Since() + watch.FirstTickOffset();
            }
        };
        played.status = pc.Run(zirk::ZirkMain, {path});
        pc.machine.onHalt = nullptr;
        pc.machine.Flush();
        played.end = pc.machine.clock.now;
        // The Player keeps its position and tick count after the stop.
        played.ticks = zirk::player.tickCount;
        played.order = zirk::player.order;
        played.row = zirk::player.row;
        played.tempo = zirk::player.tempo;
    }
    zirk::ResetProgram();
    return played;
}

// The render's end lies on the stop tick's card time, plus what the last tick's voice updates
// and the card's stop take: less than a tick.
void ExpectEndsOnTheTick(const Played& p, uint32_t loops, const std::string& what) {
    ASSERT_EQ(p.status, 0) << what;
    ASSERT_NE(p.song.end, SongEnd::UNSETTLED) << what;
    EXPECT_EQ(p.ticks, p.song.TicksWith(loops)) << what;
    const machine::Nanoseconds stopTick = p.firstTick + p.song.LengthWith(loops);
    EXPECT_GE(p.end, stopTick) << what;
    EXPECT_LT(p.end, stopTick + static_cast<machine::Nanoseconds>(
                                    zirk::TickPeriodNs(static_cast<uint8_t>(p.tempo))))
        << what;
}

struct FixtureSong {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string extension;
    SongEnd end;
};

std::vector<uint8_t> Mod(const std::function<void(ModSpec&)>& build, int patterns) {
    ModSpec spec;
    spec.samples.push_back(Looped(SineSample(64), 0, 64));
    for (int p = 0; p < patterns; ++p) {
        spec.orders.push_back(p);
        spec.patterns.push_back(Pattern(64, 4));
        spec.patterns[p].At(0, 0) = Note("C-2", 1);
    }
    build(spec);
    return BuildMod(spec);
}

std::vector<FixtureSong> FixtureSongs() {
    S3mSpec s3m;
    s3m.instruments.push_back(Looped(SineSample(64), 0, 64));
    s3m.orders = {0, 1};
    s3m.patterns = {Pattern(64, 4), Pattern(64, 4)};
    s3m.patterns[0].At(0, 0) = Note("C-4", 1, 'A', 3);  // speed 3
    s3m.patterns[0].At(9, 1) = Fx('T', 0x50);           // 80 BPM
    s3m.patterns[1].At(20, 2) = Fx('S', 0xE3);          // a pattern delay
    s3m.patterns[1].At(40, 1) = Fx('B', 1);             // back to order 1
    return {
        {"Ends", Mod([](ModSpec&) {}, 2), "MOD", SongEnd::ENDS},
        {"LoopsByABackwardJump", Mod([](ModSpec& s) { s.patterns[2].At(30, 1) = Fx('B', 1); }, 3),
         "MOD", SongEnd::LOOPS},
        {"LoopsByAPatternLoopWithABreak",
         Mod(
             [](ModSpec& s) {
                 s.patterns[0].At(2, 2) = Fx('E', 0x60);
                 s.patterns[0].At(5, 2) = Fx('E', 0x62);
                 s.patterns[0].At(6, 3) = Fx('D', 0x10);
                 s.patterns[1].At(20, 3) = Fx('B', 0);
             },
             2),
         "MOD", SongEnd::LOOPS},
        {"SpeedAndTempoChangesEnd",
         Mod(
             [](ModSpec& s) {
                 s.patterns[0].At(1, 1) = Fx('F', 2);
                 s.patterns[0].At(30, 2) = Fx('F', 0xA0);  // 160 BPM
                 s.patterns[1].At(10, 2) = Fx('F', 0x40);  // 64 BPM: the timer's divider 2
             },
             2),
         "MOD", SongEnd::ENDS},
        {"PatternDelayAndTempoInAnS3mThatLoops", BuildS3m(s3m), "S3M", SongEnd::LOOPS},
    };
}

TEST(SongEndOnThePc, FixtureSongsStopOnTheAnalysedTick) {
    testing_support::TempDir dir;
    int number = 0;
    for (const FixtureSong& song : FixtureSongs()) {
        const std::string path = dir / ("SONG" + std::to_string(++number) + "." + song.extension);
        ASSERT_TRUE(WriteFile(path, song.bytes));
        for (uint32_t loops : {0u, 2u}) {
            const Played played = Play(path, loops);
            EXPECT_EQ(played.song.end, song.end) << song.name;
            ExpectEndsOnTheTick(played, loops, song.name + " loops " + std::to_string(loops));
            if (song.end == SongEnd::LOOPS) {
                // Stopped right after decoding the repeated row (which moves no position here).
                EXPECT_EQ(played.order, played.song.loopOrder) << song.name;
                EXPECT_EQ(played.row, played.song.loopRow) << song.name;
            }
        }
    }
}

TEST(SongEndOnThePc, ASongTheAnalysisCannotSettleMeetsTheCap) {
    testing_support::TempDir dir;
    S3mSpec spec;
    spec.instruments.push_back(Looped(SineSample(64), 0, 64));
    spec.orders = {0};
    spec.patterns = {Pattern(64, 4)};
    spec.tempo = 0;  // no timer runs: not one tick comes
    const std::string path = dir / "NOTEMPO.S3M";
    ASSERT_TRUE(WriteFile(path, BuildS3m(spec)));
    const Played played = Play(path, 0);
    EXPECT_EQ(played.status, 0);
    EXPECT_EQ(played.song.end, SongEnd::UNSETTLED);
    EXPECT_EQ(played.ticks, 0u);
    EXPECT_GE(played.end - played.since, 10 * MINUTE);
    EXPECT_LT(played.end - played.since, 10 * MINUTE + machine::NS_PER_SECOND);
}

// Every real module: one that ends stops where the analysis says, one that loops is stopped on
// its repeated row's tick.
TEST(SongEndOnThePc, RealModulesStopOnTheAnalysedTick) {
    const auto files = zirk::hardening::RealModules();
    if (files.empty()) GTEST_SKIP() << zirk::hardening::NO_REAL_MODULES;
    int ends = 0, loops = 0;
    for (const auto& file : files) {
        const Played played = Play(file.string(), 0);
        if (played.status != 0) continue;  // a file the loader refuses
        ExpectEndsOnTheTick(played, 0, file.filename().string());
        (played.song.end == SongEnd::ENDS ? ends : loops) += 1;
    }
    std::printf("%d real modules end, %d loop\n", ends, loops);
}

}  // namespace
}  // namespace host
