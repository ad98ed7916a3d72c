#include "host/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/rate_filter.h"
#include "signal_analysis.h"

namespace {

using audio_test::Channel;
using audio_test::StereoSine;
using audio_test::ZeroCrossingFrequency;
using host::Resampler;

// Feeds `input` to the resampler in chunks of `chunk` frames and flushes it.
std::vector<int16_t> Convert(Resampler& resampler, const std::vector<int16_t>& input, uint32_t rate,
                             size_t chunk) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < input.size(); i += 2 * chunk) {
        const size_t n = std::min(2 * chunk, input.size() - i);
        resampler.Process(std::span(input).subspan(i, n), rate, out);
    }
    resampler.Flush(out);
    return out;
}

TEST(Resampler, KeepsPitchAndDuration) {
    struct Case {
        uint32_t from;
        uint32_t to;
    };
    for (const Case c :
         {Case{19293, 44100}, Case{38587, 48000}, Case{44100, 48000}, Case{48000, 44100}}) {
        SCOPED_TRACE(testing::Message() << c.from << " Hz to " << c.to << " Hz");
        const size_t frames = c.from;  // one second
        Resampler resampler(c.to);
        const auto out = Convert(resampler, StereoSine(1000, c.from, frames, 12000), c.from, 500);
        EXPECT_EQ(out.size() / 2, static_cast<size_t>(frames) * c.to / c.from);
        const auto left = Channel(out, 0);
        // Away from the edges, where the converter sees the signal start and stop.
        const auto middle = std::span(left).subspan(c.to / 10, c.to * 8 / 10);
        EXPECT_NEAR(ZeroCrossingFrequency(middle, c.to), 1000.0, 0.5);
        EXPECT_NEAR(audio_test::Rms(middle), 12000 / std::sqrt(2.0), 60);
    }
}

TEST(Resampler, PassesTheOutputRateThroughUntouched) {
    Resampler resampler(44100);
    const auto input = StereoSine(440, 44100, 3000, 20000);
    EXPECT_EQ(Convert(resampler, input, 44100, 123), input);
}

TEST(Resampler, SameInputGivesTheSameBytesHoweverItIsCut) {
    const auto input = StereoSine(1000, 19293, 30000, 15000);
    Resampler a(44100);
    Resampler b(44100);
    Resampler c(44100);
    const auto first = Convert(a, input, 19293, 441);
    EXPECT_EQ(Convert(b, input, 19293, 441), first);
    EXPECT_EQ(Convert(c, input, 19293, 37), first);
}

TEST(Resampler, SilenceStaysSilent) {
    Resampler resampler(48000);
    const auto out = Convert(resampler, std::vector<int16_t>(2 * 5000, 0), 19293, 256);
    EXPECT_FALSE(out.empty());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
}

// A module change: the card's rate changes between runs of frames. Each run keeps its own
// duration, and the pitch holds on both sides of the change.
TEST(Resampler, RateChangeKeepsTotalDurationAndPitch) {
    Resampler resampler(44100);
    std::vector<int16_t> out;
    const auto slow = StereoSine(1000, 19293, 19293 / 2, 12000);
    const auto fast = StereoSine(1000, 38587, 38587 / 2, 12000);
    resampler.Process(slow, 19293, out);
    resampler.Process(fast, 38587, out);
    resampler.Flush(out);
    const uint64_t exact =
        (uint64_t{19293 / 2} * 44100 * 38587 + uint64_t{38587 / 2} * 44100 * 19293) /
        (uint64_t{19293} * 38587);
    EXPECT_NEAR(static_cast<double>(out.size() / 2), static_cast<double>(exact), 1.0);
    const auto left = Channel(out, 0);
    const auto before = std::span(left).subspan(2000, 15000);
    const auto after = std::span(left).subspan(left.size() - 17000, 15000);
    EXPECT_NEAR(ZeroCrossingFrequency(before, 44100), 1000.0, 0.5);
    EXPECT_NEAR(ZeroCrossingFrequency(after, 44100), 1000.0, 0.5);
}

// Many short runs at alternating rates: each conversion rounds on its own, so without carrying the
// remainders the total would drift by up to half a frame per change.
TEST(Resampler, ManyRateChangesDoNotDrift) {
    Resampler resampler(48000);
    std::vector<int16_t> out;
    const uint32_t rates[] = {19293, 44100, 38587, 22050};
    double exact = 0;
    for (int run = 0; run < 200; ++run) {
        const uint32_t rate = rates[run % 4];
        const size_t frames = 300 + 37 * (run % 5);
        resampler.Process(StereoSine(500, rate, frames, 8000), rate, out);
        exact += static_cast<double>(frames) * 48000 / rate;
    }
    resampler.Flush(out);
    EXPECT_NEAR(static_cast<double>(out.size() / 2), exact, 1.0);
}

TEST(Resampler, FlushWithoutInputAndTwiceAddsNothing) {
    Resampler resampler(44100);
    std::vector<int16_t> out;
    resampler.Flush(out);
    EXPECT_TRUE(out.empty());
    resampler.Process(StereoSine(1000, 19293, 1000, 1000), 19293, out);
    resampler.Flush(out);
    const size_t once = out.size();
    resampler.Flush(out);
    EXPECT_EQ(out.size(), once);
}

TEST(Resampler, ContinuesAfterAFlush) {
    // A playlist into one file: the output goes on after the first module's tail.
    Resampler resampler(44100);
    std::vector<int16_t> out;
    resampler.Process(StereoSine(1000, 19293, 19293, 1000), 19293, out);
    resampler.Flush(out);
    resampler.Process(StereoSine(1000, 19293, 19293, 1000), 19293, out);
    resampler.Flush(out);
    EXPECT_EQ(out.size() / 2, 2u * 44100);
}

// The level of `hz` in `mono` relative to full scale, in dB (a Goertzel filter over a Hann
// window).
double LevelDb(std::span<const int16_t> mono, uint32_t rate, double hz) {
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0;
    double s2 = 0;
    double windowSum = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (mono.size() - 1));
        windowSum += hann;
        const double s = mono[i] * hann + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 20 * std::log10(std::sqrt(power) * 2 / windowSum / 32768 + 1e-12);
}

// What lies above half the lower rate must not come out: the image of a high tone (going up) or
// its alias (going down), while the tone itself, where it fits, passes at its level.
TEST(Resampler, StopsImagesAndAliases) {
    struct Case {
        uint32_t from;
        uint32_t to;
        double tone;
        double unwanted;  // its image or alias at the output rate
        bool passes;
    };
    for (const Case c : {Case{38587, 44100, 15000, 38587 - 15000, true},
                         Case{19293, 44100, 8000, 19293 - 8000, true},
                         Case{44100, 48000, 17000, 44100 - 17000, true},
                         Case{48000, 44100, 23500, 44100 - 23500, false}}) {
        SCOPED_TRACE(testing::Message() << c.tone << " Hz from " << c.from << " to " << c.to);
        Resampler resampler(c.to);
        const auto out = Convert(resampler, StereoSine(c.tone, c.from, c.from, 16000), c.from, 777);
        const auto left = Channel(out, 0);
        const auto middle = std::span(left).subspan(c.to / 4, c.to / 2);
        const double full = 20 * std::log10(16000.0 / 32768);
        if (c.passes) {
            EXPECT_NEAR(LevelDb(middle, c.to, c.tone), full, 0.5);
        }
        EXPECT_LT(LevelDb(middle, c.to, c.unwanted), full - 70);
    }
}

// The converter's inner loop runs on eight lanes with AVX2 and on four without; both must give
// the same bytes, or a render would depend on the processor. The AVX2 loop takes each frame's
// filter and step from the repeating pattern of fractions: rates whose pattern repeats every
// frame, every second frame, after thousands of frames, and across the chunks fed in.
TEST(Resampler, SameBytesWithAndWithoutAvx2) {
    if (!host::RateConverter::UseAvx2(true)) GTEST_SKIP() << "no AVX2 here";
    struct Case {
        uint32_t from;
        uint32_t to;
        size_t chunk;
    };
    for (const Case c : {Case{38587, 48000, 1000}, Case{22050, 44100, 333}, Case{88200, 44100, 777},
                         Case{19293, 44100, 4096}, Case{44100, 48000, 7}}) {
        SCOPED_TRACE(testing::Message() << c.from << " Hz to " << c.to << " Hz");
        const auto input = StereoSine(3000, c.from, 20000, 30000);
        host::RateConverter::UseAvx2(true);
        Resampler wide(c.to);
        const auto withAvx2 = Convert(wide, input, c.from, c.chunk);
        host::RateConverter::UseAvx2(false);
        Resampler narrow(c.to);
        const auto withSse2 = Convert(narrow, input, c.from, c.chunk);
        host::RateConverter::UseAvx2(true);
        EXPECT_EQ(withAvx2, withSse2);
    }
}

// The table built into the program must be the one the converter would work out itself.
TEST(RateFilter, BuiltTableIsTheWorkedOutOne) {
    const auto built = host::rate_filter::UpwardTable();
    const auto worked = host::rate_filter::MakeTable(0.5);
    ASSERT_EQ(worked.size(), built.size());
    EXPECT_TRUE(std::equal(built.begin(), built.end(), worked.begin()));
}

}  // namespace
