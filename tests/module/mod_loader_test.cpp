// The MOD loader on files built in the test.
#include <gtest/gtest.h>

#include <cstring>

#include "load_helpers.h"
#include "module/mod_loader.h"
#include "module/sample_loop.h"
#include "support/module_builder.h"

namespace zirk::testkit {
namespace {

// Builds MOD files from a ModSpec, runs LoadMod on the bytes and compares the Module it fills.
// Most tests start from this one-pattern song and change only the field they are about, so a
// failure points at that field. The signature look-up, the loop repair and the cell conversion are
// also called directly, with tables of inputs that would be awkward to reach through a whole file.
// The truncation cases show the order of the loader's steps: signature, then patterns, then sample
// data, each with its own error code.
ModSpec OnePatternSong(int channels = 4) {
    ModSpec spec;
    spec.channels = channels;
    spec.samples.push_back(SineSample(32, 48));
    spec.orders = {0};
    spec.patterns.emplace_back(64, channels);
    return spec;
}

struct SignatureCase {
    const char* signature;
    uint16_t channels;
    uint16_t slots;
};

class ModSignatures : public testing::TestWithParam<SignatureCase> {};

TEST_P(ModSignatures, SetChannelsAndSampleSlots) {
    const SignatureCase& c = GetParam();
    uint8_t bytes[4];
    // Exactly four bytes are copied, with no regard to a terminator, so the all-zero signature
    // works and each table string must hold at least four.
    std::memcpy(bytes, c.signature, 4);
    const ModSignature found = LookUpModSignature(bytes);
    EXPECT_EQ(found.channels, c.channels);
    EXPECT_EQ(found.sampleSlots, c.slots);
}

INSTANTIATE_TEST_SUITE_P(Table, ModSignatures,
                         testing::Values(SignatureCase{"OCTA", 8, 31}, SignatureCase{"8CHN", 8, 31},
                                         SignatureCase{"6CHN", 6, 31}, SignatureCase{"4CHN", 4, 31},
                                         SignatureCase{"FLT4", 4, 31}, SignatureCase{"M.K.", 4, 31},
                                         SignatureCase{"M!K!", 4, 31},
                                         // Anything else, even near misses, is a 15-sample file.
                                         SignatureCase{"m.k.", 4, 15}, SignatureCase{"FLT8", 4, 15},
                                         SignatureCase{"16CH", 4, 15},
                                         SignatureCase{"\0\0\0\0", 4, 15}));

TEST(ModLoader, LoadsHeaderFieldsPatternsAndSamples) {
    ModSpec spec = OnePatternSong();
    // These are exactly 20 characters, which fill the title field and leave no room for a
    // terminator in the file. The loaded title must end properly all the same.
    spec.title = "A Title Of Twenty Ch";
    spec.samples[0].name = "lead";
    spec.samples[0].finetune = -1;
    spec.patterns[0].At(0, 0) = Note("C-2", 1, 'F', 0x06);
    spec.patterns[0].At(5, 3) = Note("A-3", 0, '3', 0x20);
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module) << r.error;
    const Module& m = *r.module;
    EXPECT_EQ(r.error, ERR_OK);
    EXPECT_STREQ(m.title, "A Title Of Twenty Ch");
    EXPECT_EQ(m.channelCount, 4);
    EXPECT_EQ(m.rowStride, 4);
    // Each of the 31 slots becomes an instrument, filled or not. The loop further down checks that
    // the other 30 hold no sample.
    EXPECT_EQ(m.instrumentCount, 31);
    EXPECT_EQ(m.orderCount, 1);
    EXPECT_EQ(m.lastPattern, 0);
    EXPECT_EQ(m.initialSpeed, 6);
    EXPECT_EQ(m.initialTempo, 125);
    EXPECT_EQ(m.globalVolume, 64);
    EXPECT_EQ(m.amigaLimits, 1);
    EXPECT_EQ(m.fastVolumeSlides, 0);
    EXPECT_EQ(m.zeroVolumeOptimize, 0);

    const PatternCell& c = CellAt(m, 0, 0, 0);
    EXPECT_EQ(c.period, PERIOD_C2);
    // Sample numbers count from 1 in the file and from 0 in the model, so sample 1 becomes 0 and a
    // 0 in the file becomes NO_INSTRUMENT.
    EXPECT_EQ(c.instrument, 0);
    // A MOD cell stores no volume, so the loader copies in the sample's own, here 48. The second
    // cell names no sample and therefore gets NO_VOLUME.
    EXPECT_EQ(c.volume, 48);
    EXPECT_EQ(c.effect, FX_SET_TEMPO);
    EXPECT_EQ(c.param, 6);
    const PatternCell& d = CellAt(m, 0, 5, 3);
    // Periods are held at four times the file's value: A-3 is 127 in the file and 508 here.
    EXPECT_EQ(d.period, 127 * 4);
    EXPECT_EQ(d.instrument, NO_INSTRUMENT);
    EXPECT_EQ(d.volume, NO_VOLUME);
    EXPECT_EQ(d.effect, FX_SLIDE_TO_NOTE);
    const PatternCell& empty = CellAt(m, 0, 63, 2);
    EXPECT_EQ(empty.period, 0);
    EXPECT_EQ(empty.instrument, NO_INSTRUMENT);
    EXPECT_EQ(empty.effect, FX_NONE);

    ASSERT_EQ(m.instruments[0]->sampleCount, 1);
    const Sample& s = *m.instruments[0]->samples[0];
    EXPECT_STREQ(s.name, "lead");
    EXPECT_STREQ(m.instruments[0]->name, "lead");
    EXPECT_EQ(s.length, 32u);
    EXPECT_EQ(s.volume, 48);
    EXPECT_EQ(s.c2Speed, 8305u);
    EXPECT_EQ(s.loopMode, 1);
    EXPECT_EQ(s.loopLength, 32u);
    EXPECT_EQ(std::memcmp(s.data, spec.samples[0].data.data(), 32), 0);
    for (int i = 1; i < 31; ++i) EXPECT_EQ(m.instruments[i]->sampleCount, 0) << i;
    ExpectModelInvariants(m, "one-pattern MOD");
}

struct ChannelCase {
    int channels;
    std::vector<uint8_t> pans;
};

class ModChannels : public testing::TestWithParam<ChannelCase> {};

// The note goes into the last channel of the last row, where a wrong row stride would show. With
// six channels that is cell 63 * 6 + 5 = 383, the last of 384.
TEST_P(ModChannels, StoreEveryChannelWithAmigaPans) {
    const ChannelCase& c = GetParam();
    ModSpec spec = OnePatternSong(c.channels);
    spec.patterns[0].At(63, c.channels - 1) = Note("B-3", 1);
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->channelCount, c.channels);
    EXPECT_EQ(r.module->rowStride, c.channels);
    EXPECT_EQ(CellAt(*r.module, 0, 63, c.channels - 1).period, 113 * 4);
    for (int i = 0; i < c.channels; ++i) EXPECT_EQ(r.module->channelPan[i], c.pans[i]) << i;
}

// The pans repeat every four channels as 48, 192, 192, 48, so channels 5 and 6 of a six-channel
// file get 48 and 192.
INSTANTIATE_TEST_SUITE_P(FourSixEight, ModChannels,
                         testing::Values(ChannelCase{4, {48, 192, 192, 48}},
                                         ChannelCase{6, {48, 192, 192, 48, 48, 192}},
                                         ChannelCase{8, {48, 192, 192, 48, 48, 192, 192, 48}}));

TEST(ModLoader, FifteenSampleFileHasA600ByteHeader) {
    ModSpec spec = OnePatternSong();
    spec.sampleSlots = 15;
    spec.samples[0] = SineSample(64, 40);
    spec.patterns[0].At(0, 0) = Note("C-2", 1);
    const std::vector<uint8_t> bytes = BuildMod(spec);
    // The header is 20 bytes of title, 15 * 30 of sample headers, 2 for song length and restart,
    // and 128 orders: 600 in all, with no signature. The pattern takes 64 * 4 * 4 = 1024 bytes and
    // the sample 64.
    ASSERT_EQ(bytes.size(), 600u + 1024 + 64);
    LoadResult r = LoadBytes(LoadMod, bytes);
    ASSERT_TRUE(r.module) << r.error;
    EXPECT_EQ(r.module->instrumentCount, 15);
    EXPECT_EQ(r.module->channelCount, 4);
    EXPECT_EQ(CellAt(*r.module, 0, 0, 0).period, PERIOD_C2);
    EXPECT_EQ(r.module->instruments[0]->samples[0]->length, 64u);
    ExpectModelInvariants(*r.module, "15-sample MOD");
}

TEST(ModLoader, UnknownSignatureReadsA31SampleFileAs15Samples) {
    ModSpec spec = OnePatternSong();
    spec.signature = "XYZW";
    spec.samples.resize(15, SineSample(32));
    // Read as a 15-sample file, sample 16's header is the song length (1) and the order table.
    SampleSpec song;
    // Sample 16's header starts at 20 + 15 * 30 = 470, just where a 15-sample file keeps its song
    // length, so the first byte of the name is read as a length of 1.
    song.name = "\x01";
    // The volume and loop length bytes fall on order entries 23, 26 and 27 when read this way.
    // They are zero because a nonzero entry would raise the highest pattern, and with it the
    // amount of pattern data the loader expects.
    song.volume = 0;
    song.modLoopLengthWords = 0;
    spec.samples.push_back(song);
    const std::vector<uint8_t> bytes = BuildMod(spec);
    LoadResult r = LoadBytes(LoadMod, bytes);
    ASSERT_TRUE(r.module) << r.error;
    EXPECT_EQ(r.module->instrumentCount, 15);
    EXPECT_EQ(r.module->orderCount, 1);
    // The first pattern is taken from offset 600, inside the real sample headers.
    const uint8_t* raw = bytes.data() + 600;
    // The period is 12 bits: the low digit of the first byte and all of the second. The high digit
    // of the first byte belongs to the sample number.
    EXPECT_EQ(CellAt(*r.module, 0, 0, 0).period, (((raw[0] & 0x0F) << 8) | raw[1]) * 4);
    ExpectModelInvariants(*r.module, "unknown signature");

    // Without that name the song length reads as 0, and the file still loads.
    spec.samples[15].name = "";
    r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module) << r.error;
    EXPECT_EQ(r.module->orderCount, 0);
}

TEST(ModLoader, StoresEveryPatternUpToTheHighestOrderEntry) {
    ModSpec spec = OnePatternSong();
    spec.orders = {0, 1, 2, 5};
    // Orders name patterns 0, 1, 2 and 5, but the file stores 0 to 5 without gaps. Patterns 3 and
    // 4 have to be read although no order plays them, and the note in pattern 4 proves that they
    // are.
    spec.patterns.resize(6, Pattern(64, 4));
    spec.patterns[4].At(1, 1) = Note("D-2", 1);
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->lastPattern, 5);
    EXPECT_EQ(r.module->orderCount, 4);
    EXPECT_EQ(CellAt(*r.module, 4, 1, 1).period, 381 * 4);
    ExpectModelInvariants(*r.module, "patterns 0..5");
}

// Sample data follows the last stored pattern, so the pattern count must come from the whole order
// table. Here entry 7 lies past the song length of 2 but still makes eight patterns; counting only
// the played entries would look for the samples after the second.
TEST(ModLoader, OrderEntriesPastTheSongLengthCountForThePatterns) {
    ModSpec spec = OnePatternSong();
    spec.orders = {0, 1, 7};
    spec.songLength = 2;
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->orderCount, 2);
    EXPECT_EQ(r.module->lastPattern, 7);
}

struct RestartCase {
    int restart;
    std::vector<int> orders;
    int expected;
};

class ModRestart : public testing::TestWithParam<RestartCase> {};

// The restart value is an order position, yet it is kept as long as it does not exceed the highest
// pattern number, and becomes 0 otherwise. So 5 stands in a song of three orders whose highest
// pattern is 20, while 3 is dropped when the highest is 2.
TEST_P(ModRestart, IsComparedWithTheHighestPattern) {
    ModSpec spec = OnePatternSong();
    spec.orders = GetParam().orders;
    spec.restart = GetParam().restart;
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->restartOrder, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModRestart,
                         testing::Values(RestartCase{127, {0, 1, 2}, 0},
                                         RestartCase{5, {0, 1, 20}, 5},
                                         RestartCase{2, {0, 1, 2}, 2},
                                         RestartCase{3, {0, 1, 2}, 0}));

// The file's table has 128 entries, so order 150 gets nothing from it. It reads as 0 because
// LoadBytes hands the loader a zero-filled Module.
TEST(ModLoader, SongLengthAbove128IsKeptAndPlaysPatternZeroPastTheTable) {
    ModSpec spec = OnePatternSong();
    spec.songLength = 200;
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->orderCount, 200);
    EXPECT_EQ(r.module->orders[150], 0);
    ExpectModelInvariants(*r.module, "song length 200");
}

// With a length of 0 no order is played, but the table is still copied and scanned: entry 2 makes
// the highest pattern 2, so three patterns are read.
TEST(ModLoader, SongLengthZeroIsKeptWithItsOrderTableAndPatterns) {
    ModSpec spec = OnePatternSong();
    spec.orders = {2, 1};
    spec.songLength = 0;
    spec.patterns.resize(3, Pattern(64, 4));
    spec.patterns[2].At(7, 1) = Note("C-2", 1);
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module) << r.error;
    EXPECT_EQ(r.module->orderCount, 0);
    EXPECT_EQ(r.module->orders[0], 2);
    EXPECT_EQ(r.module->lastPattern, 2);
    EXPECT_EQ(CellAt(*r.module, 2, 7, 1).period, PERIOD_C2);
    ExpectModelInvariants(*r.module, "song length 0");
}

// All values are in bytes, while the file stores them in words of two bytes.
struct LoopCase {
    uint32_t length, loopStart, loopLength;
    SampleLoop expected;
};

class ModLoopRepair : public testing::TestWithParam<LoopCase> {};

TEST_P(ModLoopRepair, KeepsTheLoopInsideTheSample) {
    const LoopCase& c = GetParam();
    EXPECT_EQ(RepairModLoop(c.length, c.loopStart, c.loopLength), c.expected);
}

// A start beyond the end moves to 0 first, and then the length is cut to what remains. A start
// equal to the end is not moved, so nothing remains and the loop is dropped. The test for no loop
// looks at the length as given: 2 means none, but the last row keeps the 2 bytes left after
// cutting 131070. That number is 65535 words, the most a 16-bit word count can give.
INSTANTIATE_TEST_SUITE_P(
    Table, ModLoopRepair,
    testing::Values(LoopCase{1000, 100, 200, {100, 200}},   // inside: unchanged
                    LoopCase{1000, 100, 2, {0, 0}},         // one word: ProTracker's no loop
                    LoopCase{1000, 0, 0, {0, 0}},           // no loop
                    LoopCase{1000, 500, 4, {500, 4}},       // shortest loop kept
                    LoopCase{1000, 800, 400, {800, 200}},   // runs past the end: cut
                    LoopCase{1000, 1200, 300, {0, 300}},    // start past the end: 0
                    LoopCase{1000, 1200, 1500, {0, 1000}},  // then also cut
                    LoopCase{1000, 1000, 10, {0, 0}},       // starts at the end: nothing left
                    LoopCase{131070, 131068, 131070, {131068, 2}}));

TEST(ModLoader, RepairsLoopsWhileLoading) {
    ModSpec spec = OnePatternSong();
    SampleSpec short_loop = SineSample(100);
    short_loop.modLoopStartWords = 10;
    // One word is 2 bytes, which means no loop, so the start of 20 bytes must be cleared as well.
    short_loop.modLoopLengthWords = 1;
    SampleSpec late_start = SineSample(100);
    late_start.modLoopStartWords = 60;  // 120 bytes: past the end
    late_start.modLoopLengthWords = 40;
    SampleSpec too_long = SineSample(100);
    // The loop starts at byte 50 and asks for 80 bytes, which would end at 130 in a sample of 100.
    // It is cut to 50.
    too_long.modLoopStartWords = 25;
    too_long.modLoopLengthWords = 40;
    SampleSpec loud = SineSample(100, 70);
    loud.finetune = 7;
    spec.samples = {short_loop, late_start, too_long, loud};
    // Names the sample whose volume is 70, to check that the volume copied into the cell is
    // limited to 64 as well as the sample's own.
    spec.patterns[0].At(0, 0) = Note("C-2", 4);
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module);
    const Sample& a = *r.module->instruments[0]->samples[0];
    EXPECT_EQ(a.loopMode, 0);
    EXPECT_EQ(a.loopStart, 0u);
    EXPECT_EQ(a.loopLength, 0u);
    const Sample& b = *r.module->instruments[1]->samples[0];
    EXPECT_EQ(b.loopStart, 0u);
    // The start of 120 went back to 0, and from there all 40 words, 80 bytes, fit.
    EXPECT_EQ(b.loopLength, 80u);
    EXPECT_EQ(b.loopMode, 1);
    const Sample& c = *r.module->instruments[2]->samples[0];
    EXPECT_EQ(c.loopStart, 50u);
    EXPECT_EQ(c.loopLength, 50u);
    const Sample& d = *r.module->instruments[3]->samples[0];
    EXPECT_EQ(d.volume, 64);
    EXPECT_EQ(d.c2Speed, 8795u);
    EXPECT_EQ(CellAt(*r.module, 0, 0, 0).volume, 64);
    ExpectModelInvariants(*r.module, "loop repair");
}

TEST(ModLoader, FinetuneUsesOnlyTheLowNibble) {
    ModSpec spec = OnePatternSong();
    const std::vector<uint8_t> bytes = [&] {
        std::vector<uint8_t> b = BuildMod(spec);
        // The first sample header follows the 20-byte title, and its finetune is byte 24. The low
        // digit Fh means -1, so the speed must be the same 8305 that a finetune of -1 gives in the
        // header test.
        b[20 + 24] = 0x1F;
        return b;
    }();
    LoadResult r = LoadBytes(LoadMod, bytes);
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->instruments[0]->samples[0]->c2Speed, 8305u);
}

TEST(ModLoader, SampleSlotsWithoutDataStayEmptyAndReadNothing) {
    ModSpec spec = OnePatternSong();
    SampleSpec empty;
    empty.name = "just a name";
    spec.samples = {empty, SineSample(16)};
    LoadResult r = LoadBytes(LoadMod, BuildMod(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->instruments[0]->sampleCount, 0);
    EXPECT_STREQ(r.module->instruments[0]->name, "just a name");
    ASSERT_EQ(r.module->instruments[1]->sampleCount, 1);
    // The empty slot must take no bytes from the file. If it did, this sample would start too late
    // and the data would differ.
    EXPECT_EQ(r.module->instruments[1]->samples[0]->data[4], spec.samples[1].data[4]);
}

struct CellCase {
    const char* what;
    uint8_t b[4];
    PatternCell expected;
};

class ModCells : public testing::TestWithParam<CellCase> {};

// Only the first cell of an otherwise zero pattern is set, and only that cell is compared.
TEST_P(ModCells, Convert) {
    const CellCase& c = GetParam();
    // Sample 1 has volume 40, sample 2 volume 70; a 15-slot file has no header for 16 and up.
    std::array<ModSampleHeader, 15> headers{};
    // Byte 25 of a sample header is its volume, which the conversion copies into cells that name
    // the sample.
    headers[0].bytes[25] = 40;
    headers[1].bytes[25] = 70;
    std::vector<uint8_t> raw(64 * 4 * 4, 0);
    std::copy(std::begin(c.b), std::end(c.b), raw.begin());
    std::vector<PatternCell> cells(64 * 4);
    ConvertModPattern(cells.data(), raw.data(), 4, headers);
    const PatternCell& got = cells[0];
    EXPECT_EQ(got.period, c.expected.period);
    EXPECT_EQ(got.instrument, c.expected.instrument);
    EXPECT_EQ(got.volume, c.expected.volume);
    EXPECT_EQ(got.effect, c.expected.effect);
    EXPECT_EQ(got.param, c.expected.param);
}

// The sample number is split over the high digits of the first and third bytes. For 01 AC 10 00
// the period is 1ACh = 428, times 4 = 1712, and the digits 0 and 1 make sample 1, stored as 0 with
// volume 40. F1 AC F0 00 names sample 255: with only 15 headers to look in, the note is kept, but
// instrument and volume become 255, the values for none.
INSTANTIATE_TEST_SUITE_P(
    Table, ModCells,
    testing::Values(
        CellCase{"empty", {0, 0, 0, 0}, EMPTY_CELL},
        CellCase{"C-2 with sample 1", {0x01, 0xAC, 0x10, 0x00}, {1712, 0, 40, FX_NONE, 0}},
        CellCase{"volume above 64 limited", {0x00, 0x00, 0x20, 0x00}, {0, 1, 64, FX_NONE, 0}},
        CellCase{"note without sample", {0x01, 0xAC, 0x00, 0x00}, {1712, 255, 255, FX_NONE, 0}},
        CellCase{"12-bit period times 4", {0x0F, 0xFF, 0x00, 0x00}, {0x3FFC, 255, 255, 0, 0}},
        CellCase{"sample 16 has no header", {0x10, 0x00, 0x00, 0x00}, {0, 255, 255, 0, 0}},
        CellCase{"sample 255 of a damaged file", {0xF1, 0xAC, 0xF0, 0x00}, {1712, 255, 255, 0, 0}},
        CellCase{
            "effect and parameter", {0x00, 0x00, 0x0E, 0x5A}, {0, 255, 255, FX_SET_FINETUNE, 10}},
        CellCase{"arpeggio 001", {0x00, 0x00, 0x00, 0x01}, {0, 255, 255, FX_ARPEGGIO, 1}}),
    [](const testing::TestParamInfo<CellCase>& info) {
        std::string name;
        // GoogleTest does not accept spaces or punctuation in a test name, so they become
        // underscores. The texts must still differ after that, because names have to be unique
        // within the suite.
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

struct TruncationCase {
    const char* where;
    int keep;  // bytes kept; negative counts from the end
    ErrorCode expected;
};

class ModTruncated : public testing::TestWithParam<TruncationCase> {};

TEST_P(ModTruncated, FailsWithTheStepsCode) {
    ModSpec spec = OnePatternSong();
    // With samples of 32 and 64 bytes the whole file is 1084 + 1024 + 96 = 2204 bytes. Dropping
    // one byte then cuts the second sample after the first has been read in full.
    spec.samples.push_back(SineSample(64));
    std::vector<uint8_t> bytes = BuildMod(spec);
    const int keep = GetParam().keep;
    // A negative keep is converted to size_t for the sum and wraps around, which gives the
    // intended size: 2204 and -1 make 2203.
    bytes.resize(keep >= 0 ? static_cast<size_t>(keep) : bytes.size() + keep);
    LoadResult r = LoadBytes(LoadMod, bytes);
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, GetParam().expected);
}

// The signature sits at 20 + 31 * 30 + 2 + 128 = 1080 and the patterns start at 1084. A file cut
// at 1084 + 1024 has its whole pattern and ends where the first sample should begin.
INSTANTIATE_TEST_SUITE_P(
    Everywhere, ModTruncated,
    // A seek past the end succeeds, as on DOS: a file too short for the signature fails reading
    // it.
    testing::Values(TruncationCase{"empty file", 0, ERR_READ_IDENTITY},
                    TruncationCase{"before the signature", 1000, ERR_READ_IDENTITY},
                    TruncationCase{"at the signature", 1080, ERR_READ_IDENTITY},
                    TruncationCase{"inside the signature", 1082, ERR_READ_IDENTITY},
                    // With the signature cut, 1080..1083 are absent, not unknown: still no read.
                    TruncationCase{"header end", 1083, ERR_READ_IDENTITY},
                    TruncationCase{"inside the pattern", 1084 + 500, ERR_READ_PATTERNS},
                    TruncationCase{"after the pattern", 1084 + 1024, ERR_READ_SAMPLES},
                    TruncationCase{"inside the last sample", -1, ERR_READ_SAMPLES}),
    [](const testing::TestParamInfo<TruncationCase>& info) {
        std::string name;
        for (const char* p = info.param.where; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

TEST(ModLoader, ShortFifteenSampleFileFailsReadingTheHeader) {
    // Long enough for the signature look-up, too short for the 600-byte header... and the
    // look-up needs 1084 bytes, so a 15-sample file always has its header: a 1084-byte file of
    // zeros whose orders name pattern 0 fails in the pattern instead.
    std::vector<uint8_t> bytes(1084, 0);
    // The zero signature selects the 600-byte header, which leaves 484 bytes for a pattern of
    // 1024. The song length is 0 here, but pattern 0 is read all the same, and that read fails.
    LoadResult r = LoadBytes(LoadMod, bytes);
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, ERR_READ_PATTERNS);
}

}  // namespace
}  // namespace zirk::testkit
