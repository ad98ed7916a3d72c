#include "host/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "hw/gf1.h"
#include "machine/machine.h"

namespace host {
namespace {

constexpr machine::Nanoseconds S = machine::NS_PER_SECOND;

TEST(Progress, LineShowsMusicTimeAndSpeed) {
    EXPECT_EQ(FormatProgress("DEMO.MOD", 83 * S + S / 2, S / 2),
              "DEMO.MOD  1:23.5 of music, 167x real time");
    EXPECT_EQ(FormatProgress("A.S3M", 3 * S, 2 * S), "A.S3M  0:03.0 of music, 1.5x real time");
    EXPECT_EQ(FormatProgress("A.S3M", 0, S), "A.S3M  0:00.0 of music");
    EXPECT_EQ(FormatProgress("X.MOD", 10 * S, 0), "X.MOD  0:10.0 of music");
}

TEST(Progress, LineSaysWhenALimitStoppedTheModule) {
    EXPECT_EQ(FormatProgress("LOOP.MOD", 600 * S, 10 * S, LimitNote::OFFLINE_LIMIT),
              "LOOP.MOD  10:00.0 of music, 60x real time (stopped at the 10-minute limit of a "
              "render; --length sets another)");
    EXPECT_EQ(FormatProgress("LOOP.MOD", 20 * S, 10 * S, LimitNote::LENGTH_OPTION),
              "LOOP.MOD  0:20.0 of music, 2.0x real time (stopped by --length)");
}

TEST(Progress, ReportRewritesTheLineAndEndsItWithTheModule) {
    machine::Machine machine;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    machine::Nanoseconds wall = 0;
    ProgressReport report(
        out, machine.clock, machine.gf1, [] { return std::string("A.MOD"); }, [&] { return wall; });

    report.Update();  // in reset: nothing yet
    machine.bus.Write8(0x220 + hw::gf1::PORT_REGISTER_SELECT, hw::gf1::REG_RESET);
    machine.bus.Write8(0x220 + hw::gf1::PORT_DATA_HIGH, hw::gf1::RESET_RUN);
    report.Update();  // the music starts
    machine.Advance(5 * S);
    wall = ProgressReport::REDRAW_INTERVAL - 1;
    report.Update();  // too soon to draw
    std::fflush(out);
    EXPECT_EQ(size, 0u);
    wall = S;
    report.Update();
    report.Finish(LimitNote::LENGTH_OPTION);
    report.Finish(LimitNote::NONE);  // a second reset of the same module writes nothing
    std::fclose(out);
    EXPECT_EQ(std::string(text, size),
              "\rA.MOD  0:05.0 of music, 5.0x real time\x1B[K"
              "\rA.MOD  0:05.0 of music, 5.0x real time (stopped by --length)\x1B[K\n");
    std::free(text);
}

TEST(StatusLine, ShowsModuleOrderRowAndMusicTime) {
    EXPECT_EQ(FormatStatus({"DEMO.MOD", 2, 7, 12, 63}, 5 * S + S / 2),
              "DEMO.MOD  order 2/7  row 12/63  0:05");
    EXPECT_EQ(FormatStatus({"LONG.S3M", 0, 0, 0, 63}, 61 * S),
              "LONG.S3M  order 0/0  row 0/63  1:01");
    EXPECT_EQ(FormatStatus({"", 0, 0, 0, 0}, 0), "  order 0/0  row 0/0  0:00");
}

// A line of its own at each whole second of a module's music, counted afresh for each module.
TEST(StatusLine, OneLineAtEachSecondOfMusic) {
    machine::Machine machine;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    int row = 0;
    StatusLines lines(out, machine.clock, machine.gf1, [&] {
        return SongPosition{"A.MOD", 0, 1, row, 63};
    });
    auto startModule = [&] {
        machine.bus.Write8(0x220 + hw::gf1::PORT_REGISTER_SELECT, hw::gf1::REG_RESET);
        machine.bus.Write8(0x220 + hw::gf1::PORT_DATA_HIGH, 0);
        machine.bus.Write8(0x220 + hw::gf1::PORT_DATA_HIGH, hw::gf1::RESET_RUN);
    };
    lines.Update();  // in reset: nothing
    startModule();
    for (int halt = 0; halt < 25; ++halt) {  // 2.5 s in tenths
        machine.Advance(S / 10);
        row = halt;
        lines.Update();
    }
    startModule();
    machine.Advance(S / 2);
    lines.Update();  // half a second of the next module: nothing yet
    machine.Advance(S / 2);
    lines.Update();
    std::fclose(out);
    EXPECT_EQ(std::string(text, size),
              "A.MOD  order 0/1  row 9/63  0:01\n"
              "A.MOD  order 0/1  row 19/63  0:02\n"
              "A.MOD  order 0/1  row 24/63  0:01\n");
    std::free(text);
}

}  // namespace
}  // namespace host
