/*
 * Checks the text that playback shows on a terminal: a progress line rewritten in place, and a
 * status line printed per second of music. The formatting tests pass fixed figures to the pure
 * functions. The other two drive an emulated machine: writes to the card's reset register start
 * the music, Advance moves the card's clock, and Update or Finish writes to an in-memory stream
 * whose bytes are compared at the end.
 */
#include "host/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "hw/gf1.h"
#include "machine/machine.h"

namespace host {
namespace {

constexpr machine::Nanoseconds S = machine::NS_PER_SECOND;

ProgressFigures Figures(std::string module, machine::Nanoseconds music, machine::Nanoseconds wall,
                        machine::Nanoseconds length = -1, int number = 0, int total = 0) {
    // The initializer follows the struct's field order, not the parameter order: music, length and
    // wall share one type, so a swap would still compile.
    return {std::move(module), number, total, music, length, wall};
}

TEST(Progress, LineShowsModuleTimeLengthShareAndSpeed) {
    struct Case {
        ProgressFigures figures;
        std::string line;
    };
    // The share is cut, not rounded: 83.5 s of 125 s is 66.8 and shows 66%. Speed is music over
    // wall time, 83.5 / 0.5 = 167. A length of -1 prints "?", and a zero length or wall time drops
    // the figure that would divide by it.
    const Case cases[] = {
        {Figures("DEMO.MOD", 83 * S + S / 2, S / 2, 125 * S, 1, 3),
         "module 1 of 3: DEMO.MOD  1:23.5 / 2:05.0  66%  x167"},
        {Figures("A.S3M", 3 * S, 2 * S, 4 * S, 2), "module 2: A.S3M  0:03.0 / 0:04.0  75%  x1.5"},
        // Past its planned length (the last tick's voices) the share stays at 100.
        {Figures("A.S3M", 4 * S + S / 10, S, 4 * S, 1, 1),
         "module 1 of 1: A.S3M  0:04.1 / 0:04.0  100%  x4.1"},
        {Figures("LOOP.MOD", 0, S), "LOOP.MOD  0:00.0 / ?"},
        {Figures("X.MOD", 10 * S, 0, 0), "X.MOD  0:10.0 / 0:00.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatProgress(c.figures), c.line);
}

TEST(Progress, LineSaysWhenALimitStoppedTheModule) {
    EXPECT_EQ(
        FormatProgress(Figures("LOOP.MOD", 600 * S, 10 * S, 600 * S), LimitNote::OFFLINE_LIMIT),
        "LOOP.MOD  10:00.0 / 10:00.0  100%  x60 (stopped at the 10-minute limit of a "
        "render; --length sets another)");
    EXPECT_EQ(FormatProgress(Figures("LOOP.MOD", 20 * S, 10 * S, 20 * S), LimitNote::LENGTH_OPTION),
              "LOOP.MOD  0:20.0 / 0:20.0  100%  x2.0 (stopped by --length)");
}

TEST(Progress, ReportRewritesTheLineAndEndsItWithTheModule) {
    machine::Machine machine;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    machine::Nanoseconds wall = 0;
    // The callback leaves music and wall at 0; the report fills them from the card's clock and the
    // wall callback, hence 5 s / 1 s = x5.0.
    ProgressReport report(
        out, machine.clock, machine.gf1, [] { return Figures("A.MOD", 0, 0, 10 * S, 1, 2); },
        [&] { return wall; });

    report.Update();  // in reset: nothing yet
    machine.bus.Write8(0x220 + hw::gf1::PORT_REGISTER_SELECT, hw::gf1::REG_RESET);
    machine.bus.Write8(0x220 + hw::gf1::PORT_DATA_HIGH, hw::gf1::RESET_RUN);
    report.Update();  // the music starts
    machine.Advance(5 * S);
    wall = ProgressReport::REDRAW_INTERVAL - 1;
    report.Update();  // too soon to draw
    // The memory stream updates size only on a flush or close, so without this the check below
    // would prove nothing.
    std::fflush(out);
    EXPECT_EQ(size, 0u);
    wall = S;
    report.Update();
    report.Finish(LimitNote::LENGTH_OPTION);
    report.Finish(LimitNote::NONE);  // a second reset of the same module writes nothing
    std::fclose(out);
    EXPECT_EQ(std::string(text, size),
              "\rmodule 1 of 2: A.MOD  0:05.0 / 0:10.0  50%  x5.0\x1B[K"
              "\rmodule 1 of 2: A.MOD  0:05.0 / 0:10.0  50%  x5.0 (stopped by --length)\x1B[K\n");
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
    // Writing 0 first puts the card back in reset, so the second call counts as a new start.
    auto startModule = [&] {
        machine.bus.Write8(0x220 + hw::gf1::PORT_REGISTER_SELECT, hw::gf1::REG_RESET);
        machine.bus.Write8(0x220 + hw::gf1::PORT_DATA_HIGH, 0);
        machine.bus.Write8(0x220 + hw::gf1::PORT_DATA_HIGH, hw::gf1::RESET_RUN);
    };
    lines.Update();  // in reset: nothing
    startModule();
    // Step 9 is the tenth tenth, so the 1 s line carries row 9, and the 2 s line row 19.
    for (int halt = 0; halt < 25; ++halt) {  // 2.5 s in tenths
        machine.Advance(S / 10);
        row = halt;
        lines.Update();
    }
    // Row stays 24 from here. A count carried over from 2.5 s would reach 3 s at the next Update
    // and print too early.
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
