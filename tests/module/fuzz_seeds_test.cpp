// Seed corpora for the loader fuzzers: small fixtures that reach every part of each loader.
// Run with ZIRK_FUZZ_SEEDS=DIR to write them into DIR/mod and DIR/s3m; without it, the test
// still checks that every seed loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "load_helpers.h"
#include "support/module_builder.h"

namespace zirk::testkit {
namespace {

namespace fs = std::filesystem;

// Builds small MOD and S3M files in memory, loads each with its own loader and checks the
// resulting model. BusyPattern fills the patterns, ModSeeds and S3mSeeds wrap them in files with
// different channel counts, and the test walks both lists. A seed is written to disk only after it
// has loaded, and only when the environment variable is set.
struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Fills one cell per row, stepping through the channels, while notes, instruments and effects
// cycle at their own lengths so that they meet in varied pairs. The parameter is row * 37 modulo
// 256: row 7 gives 259, stored as 3. As 37 is odd, no parameter repeats within the 64 rows.
Pattern BusyPattern(int channels, bool s3m) {
    Pattern p(64, channels);
    const char* modFx = "0123456789ABCDEF";
    const char* s3mFx = "ABCDEFGHIJKLOQRSTUVW";
    for (int row = 0; row < 64; ++row) {
        const int c = row % channels;
        const char* notes[] = {"C-2", "E-2", "G-2", "C-3", "A#1", "F-3"};
        const char* s3mNotes[] = {"C-4", "E-4", "G-5", "C-6", "A#3", "^^^"};
        // The divisors must match the tables: 6 notes, 20 S3M letters and 16 MOD digits. A larger
        // one would index past the end.
        Cell cell = Note(s3m ? s3mNotes[row % 6] : notes[row % 6], 1 + row % 2,
                         s3m ? s3mFx[row % 20] : modFx[row % 16], (row * 37) & 0xFF);
        // A MOD cell has no volume column. The highest row reached is 63, so the volume stays
        // within 64.
        if (s3m && row % 3 == 0) cell.volume = row;
        p.At(row, c) = cell;
    }
    return p;
}

std::vector<Seed> ModSeeds() {
    std::vector<Seed> seeds;
    for (int channels : {4, 6, 8}) {
        ModSpec spec;
        spec.channels = channels;
        spec.samples = {SineSample(64, 50), Looped(SquareSample(40, 70), 8, 16)};
        spec.orders = {0, 1, 0};
        spec.patterns = {BusyPattern(channels, false), BusyPattern(channels, false)};
        seeds.push_back({"ch" + std::to_string(channels) + ".mod", BuildMod(spec)});
    }
    ModSpec old;
    old.sampleSlots = 15;
    old.samples = {SineSample(32)};
    old.orders = {0};
    old.patterns = {BusyPattern(4, false)};
    seeds.push_back({"15samples.mod", BuildMod(old)});
    return seeds;
}

std::vector<Seed> S3mSeeds() {
    std::vector<Seed> seeds;
    for (int channels : {1, 4, 10}) {
        S3mSpec spec;
        spec.channels = channels;
        spec.instruments = {SineSample(64, 50), Looped(SquareSample(40, 70), 8, 16)};
        spec.orders = {0, 254, 1, 0};
        spec.patterns = {BusyPattern(channels, true), BusyPattern(channels, true)};
        if (channels == 10) {
            std::array<uint8_t, 32> pans{};
            // The low digit runs through 0 to 15 twice over the 32 entries, with bit 5 set in
            // each.
            for (int i = 0; i < 32; ++i) pans[i] = static_cast<uint8_t>(0x20 | (i % 16));
            spec.panTable = pans;
            spec.flags = 0x58;
        }
        seeds.push_back({"ch" + std::to_string(channels) + ".s3m", BuildS3m(spec)});
    }
    return seeds;
}

TEST(FuzzSeeds, LoadAndAreWrittenWhenAsked) {
    const char* dir = std::getenv("ZIRK_FUZZ_SEEDS");
    struct Kind {
        const char* folder;
        std::vector<Seed> seeds;
        ModuleLoader loader;
    };
    const std::vector<Kind> kinds = {{"mod", ModSeeds(), LoadMod}, {"s3m", S3mSeeds(), LoadS3m}};
    // A failed ASSERT ends the whole test, so the seeds after a bad one are neither checked nor
    // written.
    for (const auto& [kind, seeds, loader] : kinds) {
        if (dir != nullptr) fs::create_directories(fs::path(dir) / kind);
        for (const Seed& seed : seeds) {
            LoadResult r = LoadBytes(loader, seed.bytes);
            ASSERT_TRUE(r.module) << seed.name << " " << r.error;
            ExpectModelInvariants(*r.module, seed.name);
            if (dir != nullptr) {
                ASSERT_TRUE(WriteFile(fs::path(dir) / kind / seed.name, seed.bytes));
            }
        }
    }
}

}  // namespace
}  // namespace zirk::testkit
