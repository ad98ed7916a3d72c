/*
 * Checks that the resampler brings in the soxr shared library only once a sound's rate differs
 * from the output rate, and that a failed load becomes a readable error. Two tests drive a
 * Resampler through Process and Flush, and the last calls LoadSoxrLibrary directly. Whether a
 * library is loaded is a property of the whole process, so the tests share that state and their
 * order matters.
 */
#include "host/soxr_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/resampler.h"
#include "loaded_libraries.h"

namespace host {
namespace {

// A stereo tone of `frames` frames.
std::vector<int16_t> Tone(size_t frames, uint32_t rate) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(
            10000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
        out.push_back(value);
        out.push_back(value);
    }
    return out;
}

TEST(SoxrLibrary, OnlyARateThatNeedsConvertingLoadsIt) {
    // Needs to run before anything else in the process loads the library, as the last test does.
    ASSERT_FALSE(IsLoaded(SOXR_LIBRARY_NAME)) << "loaded before the test";
    Resampler resampler(44100);
    const std::vector<int16_t> same = Tone(1000, 44100);
    std::vector<int16_t> out;
    resampler.Process(same, 44100, out);
    EXPECT_EQ(out, same);
    EXPECT_FALSE(IsLoaded(SOXR_LIBRARY_NAME));

    out.clear();
    // One second of sound: 19293 frames in must give 44100 frames out, two values each, counted
    // once Flush has delivered the tail.
    resampler.Process(Tone(19293, 19293), 19293, out);
    resampler.Flush(out);
    EXPECT_TRUE(resampler.Error().empty()) << resampler.Error();
    EXPECT_EQ(out.size(), 2u * 44100);
    EXPECT_TRUE(IsLoaded(SOXR_LIBRARY_NAME));
}

TEST(SoxrLibrary, AMissingLibraryIsTheResamplersErrorWithTheLoadersReason) {
    constexpr const char* MISSING = "libzirk-no-such-library.so.0";
    Resampler resampler(44100, MISSING);
    // Frames at the output rate need no library.
    const std::vector<int16_t> same = Tone(500, 44100);
    std::vector<int16_t> out;
    resampler.Process(same, 44100, out);
    EXPECT_EQ(out, same);
    EXPECT_TRUE(resampler.Error().empty()) << resampler.Error();

    out.clear();
    resampler.Process(Tone(1000, 22050), 22050, out);
    const std::string& error = resampler.Error();
    EXPECT_EQ(error.rfind("cannot convert the sound's rate: ", 0), 0u) << error;
    EXPECT_NE(error.find(MISSING), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // The input is dropped: the duration the run owes is all that is given.
    resampler.Flush(out);
    // 1000 frames at 22050 owe 2000 at 44100, so 4000 values, all silent.
    EXPECT_EQ(out.size(), 2u * 2000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
}

TEST(SoxrLibrary, ALibraryWithoutSoxrsFunctionsIsRefusedWithTheMissingName) {
    std::string error;
    // The C library opens but has no soxr_io_spec, so it is the lookup that fails, not the
    // opening.
    EXPECT_EQ(LoadSoxrLibrary("libc.so.6", error), nullptr);
    EXPECT_NE(error.find("soxr_io_spec"), std::string::npos) << error;
    // A later load of the real library is not spoilt by the failure.
    error.clear();
    const SoxrLibrary* soxr = LoadSoxrLibrary(SOXR_LIBRARY_NAME, error);
    ASSERT_NE(soxr, nullptr) << error;
    EXPECT_EQ(LoadSoxrLibrary(SOXR_LIBRARY_NAME, error), soxr);
}

}  // namespace
}  // namespace host
