/*
 * Checks the report that ShowModuleInfo writes about module files and the status it returns for
 * the whole list. The tests build their modules with the testkit in a temporary directory, so
 * lengths and loop points can be worked out by hand, and InfoOf catches the report in memory.
 */
#include "host/module_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "host/temp_dir.h"
#include "support/module_builder.h"

namespace host {
namespace {

using namespace zirk::testkit;

std::string InfoOf(const std::vector<std::string>& files, int& status) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    status = ShowModuleInfo(files, out);
    // The stream sets text and size only when flushed or closed, so closing must come before the
    // string is built. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(ModuleInfo, TimesAreMinutesSecondsAndMilliseconds) {
    struct Case {
        int64_t ns;
        const char* text;
    };
    // Times are cut, not rounded: 999'999 ns is just short of a millisecond and shows as zero.
    // Minutes run on past 59, as there is no field for hours.
    const Case cases[] = {{0, "0:00.000"},
                          {999'999, "0:00.000"},
                          {15'360'000'000, "0:15.360"},
                          {(9 * 60 + 59) * 1'000'000'000LL + 999'000'000, "9:59.999"},
                          {125 * 60 * 1'000'000'000LL, "125:00.000"}};
    for (const Case& c : cases) EXPECT_EQ(FormatSongTime(c.ns), c.text);
}

// A MOD that ends, a file that is not there, and an S3M that loops: every file gets its block.
TEST(ModuleInfo, EachFileGetsItsBlockAndAFailureItsErrorText) {
    testing_support::TempDir dir;
    ModSpec mod;
    mod.title = "two patterns";
    // One sample is filled, yet the report says 31 instruments, because it counts the format's
    // slots.
    mod.samples.push_back(SineSample(32));
    mod.orders = {0, 1};
    mod.patterns = {Pattern(64, 4), Pattern(64, 4)};
    ASSERT_TRUE(WriteFile(dir / "ENDS.MOD", BuildMod(mod)));

    S3mSpec s3m;
    s3m.title = "jumps back";
    s3m.channels = 6;
    s3m.instruments = {SineSample(32), SineSample(32)};
    s3m.orders = {0, 1, 0};
    s3m.patterns = {Pattern(64, 6), Pattern(64, 6)};
    s3m.patterns[0].At(0, 0) = Fx('A', 3);
    // Row 15 of order 1 jumps back to order 1, so the third order counts in the report but is
    // never played. At speed 3 a row lasts 60 ms: 64 rows make 3.840 s, where the loop begins, and
    // 16 more make 4.800 s.
    s3m.patterns[1].At(15, 5) = Fx('B', 1);
    ASSERT_TRUE(WriteFile(dir / "LOOPS.S3M", BuildS3m(s3m)));

    int status = -1;
    // "loops" has to be found as LOOPS.S3M, without its ending and in another case, while the
    // report shows the name as given. The missing file stands in the middle to show that a failure
    // doesn't stop the list.
    const std::string info = InfoOf({dir / "ENDS.MOD", dir / "MISSING.MOD", dir / "loops"}, status);
    EXPECT_EQ(status, EXIT_INFO_FAILED);
    // 128 rows of 6 ticks at 20 ms; then 64 rows and 16 at speed 3 before order 1 comes back.
    EXPECT_EQ(info, "file: " + dir / "ENDS.MOD" +
                        "\n"
                        "format: MOD (signature \"M.K.\")\n"
                        "title: two patterns\n"
                        "channels: 4\n"
                        "instruments: 31\n"
                        "orders: 2\n"
                        "patterns: 2\n"
                        "length: 0:15.360\n"
                        "end: ends\n"
                        "\n"
                        "file: " +
                        dir / "MISSING.MOD" +
                        "\n"
                        "error: ERROR opening file.\n"
                        "\n"
                        "file: " +
                        dir / "loops" +
                        "\n"
                        "format: S3M (Scream Tracker 3)\n"
                        "title: jumps back\n"
                        "channels: 6\n"
                        "instruments: 2\n"
                        "orders: 3\n"
                        "patterns: 2\n"
                        "length: 0:04.800\n"
                        "end: loops back to order 1, row 0 (at 0:03.840)\n");
}

TEST(ModuleInfo, AllLoadedIsStatusZeroAndAFifteenSampleModHasNoSignature) {
    testing_support::TempDir dir;
    ModSpec mod;
    // The layout with 15 slots carries no signature, so the report must say so and count 15
    // instruments.
    mod.sampleSlots = 15;
    mod.samples.push_back(SineSample(32));
    mod.orders = {0};
    mod.patterns = {Pattern(64, 4)};
    ASSERT_TRUE(WriteFile(dir / "OLD.MOD", BuildMod(mod)));
    // Starts at a value other than the expected 0, so the check fails if the status is never set.
    int status = -1;
    const std::string info = InfoOf({dir / "OLD.MOD"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(info.find("format: MOD (no signature, 15 instruments)\n"), std::string::npos) << info;
    EXPECT_NE(info.find("instruments: 15\n"), std::string::npos) << info;
}

}  // namespace
}  // namespace host
