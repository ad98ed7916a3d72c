// Damaged real modules through the whole program: each file cut short, or with bytes changed in
// its header, order list, sample or pattern pointers and pattern data. Every run ends with the
// credits or a numbered error report (status 255), with the text mode restored, and Esc after
// two seconds of music still ends it. Cases are drawn from a fixed-seed generator, so a failure
// names a case that comes back on the next run. ZIRK_DAMAGE_CASES=N runs N cases of each kind
// for every module (the default is a sample that keeps the sweep short).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hardening/real_files.h"
#include "hardening/whole_run.h"
#include "support/module_builder.h"

namespace zirk::hardening {
namespace {

using machine::NS_PER_MS;

constexpr machine::Nanoseconds ESC_AT = 2000 * NS_PER_MS;
// The main loop may finish a tick or an idle block after the Esc before it reads the key.
constexpr machine::Nanoseconds END_SLACK = 1000 * NS_PER_MS;

struct Range {
    size_t begin;
    size_t end;
};

// Where the parts of a file lie, clipped to the file.
struct Layout {
    std::vector<Range> header, orders, pointers, patterns;
};

enum class Damage { CUT, HEADER, ORDERS, POINTERS, PATTERNS };

uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

void Add(std::vector<Range>& ranges, size_t begin, size_t end, size_t size) {
    end = std::min(end, size);
    if (begin < end) ranges.push_back({begin, end});
}

bool IsS3m(const std::vector<uint8_t>& b) {
    return b.size() >= 0x30 && std::memcmp(&b[0x2C], "SCRM", 4) == 0;
}

Layout S3mLayout(const std::vector<uint8_t>& b) {
    Layout l;
    const size_t n = b.size();
    const size_t orders = Word(b, 0x20), instruments = Word(b, 0x22), patterns = Word(b, 0x24);
    Add(l.header, 0, 0x60, n);
    Add(l.orders, 0x60, 0x60 + orders, n);
    const size_t pointers = 0x60 + orders;
    Add(l.pointers, pointers, pointers + 2 * (instruments + patterns), n);
    for (size_t p = 0; p < patterns; ++p) {
        const size_t at = size_t{Word(b, pointers + 2 * (instruments + p))} * 16;
        if (at != 0) Add(l.patterns, at, at + 2 + Word(b, at), n);
    }
    return l;
}

int ModChannels(const uint8_t* signature) {
    const std::string s(reinterpret_cast<const char*>(signature), 4);
    if (s == "6CHN") return 6;
    if (s == "8CHN" || s == "FLT8" || s == "CD81" || s == "OKTA") return 8;
    if (std::isdigit(static_cast<unsigned char>(s[0])) && s.substr(1) == "CHN") return s[0] - '0';
    if (std::isdigit(static_cast<unsigned char>(s[0])) &&
        std::isdigit(static_cast<unsigned char>(s[1])) && s.substr(2) == "CH") {
        return (s[0] - '0') * 10 + (s[1] - '0');
    }
    return 4;
}

Layout ModLayout(const std::vector<uint8_t>& b) {
    Layout l;
    const size_t n = b.size();
    bool signature = n >= 1084;
    for (size_t i = 1080; signature && i < 1084; ++i) signature = std::isprint(b[i]) != 0;
    const size_t slots = signature ? 31 : 15;
    const size_t songLength = 20 + 30 * slots;
    const size_t orders = songLength + 2;
    const size_t patternData = orders + 128 + (signature ? 4 : 0);
    Add(l.header, 0, 20, n);
    Add(l.header, songLength, songLength + 2, n);
    if (signature) Add(l.header, 1080, 1084, n);
    Add(l.orders, orders, orders + 128, n);
    // The sample words (length, finetune, volume, loop) place every sample in the file.
    for (size_t s = 0; s < slots; ++s) Add(l.pointers, 42 + 30 * s, 50 + 30 * s, n);
    size_t highest = 0;
    for (size_t o = orders; o < orders + 128 && o < n; ++o)
        highest = std::max<size_t>(highest, b[o]);
    const size_t channels = signature ? static_cast<size_t>(ModChannels(&b[1080])) : 4;
    Add(l.patterns, patternData, patternData + (highest + 1) * 64 * channels * 4, n);
    return l;
}

const std::vector<Range>& RangesOf(const Layout& l, Damage kind) {
    switch (kind) {
        case Damage::CUT:
        case Damage::HEADER: return l.header;
        case Damage::ORDERS: return l.orders;
        case Damage::POINTERS: return l.pointers;
        case Damage::PATTERNS: return l.patterns;
    }
    return l.header;
}

struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
};

size_t PickOffset(const std::vector<Range>& ranges, std::mt19937& random) {
    size_t total = 0;
    for (const Range& r : ranges) total += r.end - r.begin;
    size_t k = random() % total;
    for (const Range& r : ranges) {
        if (k < r.end - r.begin) return r.begin + k;
        k -= r.end - r.begin;
    }
    return ranges.back().begin;
}

// A cut at a boundary between parts (and one byte either side) or anywhere in the file.
Case Cut(const std::vector<uint8_t>& file, const Layout& l, std::mt19937& random) {
    std::vector<size_t> points;
    for (const auto* part : {&l.header, &l.orders, &l.pointers, &l.patterns}) {
        for (const Range& r : *part) {
            for (size_t p : {r.begin, r.begin + 1, r.end - 1, r.end}) points.push_back(p);
        }
    }
    size_t at = random() % 3 == 0 || points.empty() ? random() % file.size()
                                                    : points[random() % points.size()];
    at = std::min(at, file.size() - 1);
    return {"cut at " + std::to_string(at), std::vector<uint8_t>(file.begin(), file.begin() + at)};
}

// One to four bytes of the part set to other values; the extremes come up often.
Case Flip(const std::vector<uint8_t>& file, const std::vector<Range>& ranges,
          std::mt19937& random) {
    Case c{"bytes", file};
    const int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        const size_t at = PickOffset(ranges, random);
        const uint32_t choice = random() % 8;
        const auto value = static_cast<uint8_t>(choice == 0   ? 0x00
                                                : choice == 1 ? 0xFF
                                                : choice == 2 ? 0x80
                                                              : random());
        c.bytes[at] = value;
        c.what += " [" + std::to_string(at) + "]=" + std::to_string(value);
    }
    return c;
}

struct Budget {
    size_t casesPerModule;
    size_t moduleStride;  // every n-th module, starting where the kind says
};

Budget SweepBudget() {
    if (const char* cases = std::getenv("ZIRK_DAMAGE_CASES")) {
        return {static_cast<size_t>(std::max(1, std::atoi(cases))), 1};
    }
    return SlowBuild() ? Budget{2, 2} : Budget{10, 1};
}

class DamageSweep : public ::testing::TestWithParam<Damage> {};

TEST_P(DamageSweep, EveryRunEndsNormallyOrWithAnErrorReport) {
    const std::vector<fs::path> files = RealModules();
    if (files.empty()) GTEST_SKIP() << NO_REAL_MODULES;
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const Damage kind = GetParam();
    const Budget budget = SweepBudget();

    int normal = 0, errors = 0;
    for (size_t index = static_cast<size_t>(kind) % budget.moduleStride; index < files.size();
         index += budget.moduleStride) {
        const fs::path& original = files[index];
        const std::vector<uint8_t> file = testkit::ReadFile(original);
        if (file.size() < 2) continue;
        const Layout layout = IsS3m(file) ? S3mLayout(file) : ModLayout(file);
        const std::vector<Range>& ranges = RangesOf(layout, kind);
        if (ranges.empty()) continue;
        std::mt19937 random(
            static_cast<uint32_t>(std::hash<std::string>{}(original.filename().string())) ^
            static_cast<uint32_t>(kind));
        // The damaged copy keeps the name, so the program takes it for the same format.
        const fs::path copy = scratch.path() / original.filename();
        for (size_t n = 0; n < budget.casesPerModule; ++n) {
            const Case c =
                kind == Damage::CUT ? Cut(file, layout, random) : Flip(file, ranges, random);
            ASSERT_TRUE(testkit::WriteFile(copy, c.bytes));
            const RunOutcome run = RunOnce(copy.string(), ESC_AT);
            SCOPED_TRACE(original.filename().string() + ", " + c.what);
            if (const auto fault = EndingFault(run)) {
                ADD_FAILURE() << *fault << "\nconsole:\n" << run.console;
            }
            EXPECT_LE(run.cardTime, ESC_AT + END_SLACK) << "Esc did not end the module";
            (run.status == EXIT_STATUS_OK ? normal : errors) += 1;
        }
    }
    std::printf("%d runs ended normally, %d with an error report\n", normal, errors);
    // Files cut short before their sample data cannot load.
    if (kind == Damage::CUT) {
        EXPECT_GT(errors, 0);
    }
}

std::string KindName(const ::testing::TestParamInfo<Damage>& info) {
    constexpr std::array<const char*, 5> names = {"Cut", "Header", "Orders", "Pointers",
                                                  "Patterns"};
    return names[static_cast<size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamageSweep,
                         ::testing::Values(Damage::CUT, Damage::HEADER, Damage::ORDERS,
                                           Damage::POINTERS, Damage::PATTERNS),
                         KindName);

}  // namespace
}  // namespace zirk::hardening
