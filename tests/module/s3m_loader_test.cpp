// The S3M loader on files built in the test.
#include <gtest/gtest.h>

#include <cstring>

#include "load_helpers.h"
#include "module/s3m_loader.h"
#include "support/module_builder.h"

namespace zirk::testkit {
namespace {

// The tests share this baseline: a file with one looped 64-byte sample at volume 40, one 64-row
// pattern and one order. A test changes fields of the spec, has BuildS3m turn it into bytes, may
// patch those bytes at offsets reported in S3mLayout, and passes them to LoadS3m through
// LoadBytes. It then checks the resulting Module or the error code. The single note sits on the
// last channel because the played channel count follows the highest slot in use; on channel 0, a
// four-channel song would load as one channel. Tests that need other channel counts replace the
// pattern.
S3mSpec OnePatternSong(int channels = 4) {
    S3mSpec spec;
    spec.channels = channels;
    spec.instruments.push_back(SineSample(64, 40));
    spec.orders = {0};
    spec.patterns.emplace_back(64, channels);
    spec.patterns[0].At(0, channels - 1) = Note("C-4", 1);
    return spec;
}

TEST(S3mLoader, LoadsHeaderFieldsPatternsAndSamples) {
    S3mSpec spec = OnePatternSong();
    // These 27 characters and a terminating zero exactly fill the 28-byte title field.
    spec.title = "Twenty-eight characters ttl";
    spec.globalVolume = 48;
    spec.speed = 4;
    spec.tempo = 140;
    spec.instruments[0].name = "a sample name";
    // The value is wider than 16 bits on purpose: only the low word survives loading, so 0x12345
    // is expected back as 0x2345.
    spec.instruments[0].c2Speed = 0x12345;
    spec.patterns[0].At(3, 2) = Note("D#5", 1, 'H', 0x44).WithVolume(20);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module) << r.error;
    const Module& m = *r.module;
    EXPECT_STREQ(m.title, "Twenty-eight characters ttl");
    EXPECT_EQ(m.globalVolume, 48);
    EXPECT_EQ(m.initialSpeed, 4);
    EXPECT_EQ(m.initialTempo, 140);
    EXPECT_EQ(m.instrumentCount, 1);
    EXPECT_EQ(m.lastPattern, 0);
    EXPECT_EQ(m.orderCount, 1);
    EXPECT_EQ(m.restartOrder, 0);
    EXPECT_EQ(m.rowStride, 4);
    EXPECT_EQ(m.channelCount, 4);
    EXPECT_EQ(m.amigaLimits, 0);
    EXPECT_EQ(m.fastVolumeSlides, 0);
    EXPECT_EQ(m.zeroVolumeOptimize, 0);
    // The cell has no volume of its own, so it takes the sample's default of 40. The file's
    // instrument 1 becomes index 0.
    ExpectCell(CellAt(m, 0, 0, 3), {1712, 0, 40, FX_NONE, 0});
    // D#5 is one octave above the 1440 of D#4, hence 720. The explicit volume 20 wins over the
    // sample's 40, and command H becomes vibrato with its parameter unchanged.
    ExpectCell(CellAt(m, 0, 3, 2), {720, 0, 20, FX_VIBRATO, 0x44});
    const Sample& s = *m.instruments[0]->samples[0];
    EXPECT_STREQ(s.name, "a sample name");
    // The name in the file belongs to the sample; the instrument that wraps it stays unnamed.
    EXPECT_EQ(m.instruments[0]->name[0], '\0');
    EXPECT_EQ(s.length, 64u);
    EXPECT_EQ(s.c2Speed, 0x2345u);
    EXPECT_EQ(s.volume, 40);
    EXPECT_EQ(s.loopMode, 1);
    EXPECT_EQ(s.loopLength, 64u);
    // Stored unsigned in the file, signed in memory.
    EXPECT_EQ(std::memcmp(s.data, spec.instruments[0].data.data(), 64), 0);
    ExpectModelInvariants(m, "one-pattern S3M");
}

// With format 1 the bytes in memory must equal the spec's signed data, with no sign conversion.
TEST(S3mLoader, SignedSampleFormatIsReadAsIs) {
    S3mSpec spec = OnePatternSong();
    spec.sampleFormat = 1;
    std::vector<uint8_t> bytes = BuildS3m(spec);
    LoadResult r = LoadBytes(LoadS3m, bytes);
    ASSERT_TRUE(r.module);
    EXPECT_EQ(std::memcmp(r.module->instruments[0]->samples[0]->data,
                          spec.instruments[0].data.data(), 64),
              0);
}

// Format 2 is unsigned, so loading flips the top bit: 0x80, the unsigned midpoint, becomes 0, and
// 0x00 becomes the most negative value. The raw bytes are patched into the built file so that the
// check doesn't depend on how the builder encodes samples.
TEST(S3mLoader, UnsignedSampleFormatFlipsEveryByte) {
    S3mSpec spec = OnePatternSong();
    spec.sampleFormat = 2;
    S3mLayout layout;
    std::vector<uint8_t> bytes = BuildS3m(spec, &layout);
    bytes[layout.sampleDataOffsets[0]] = 0x80;
    bytes[layout.sampleDataOffsets[0] + 1] = 0x00;
    LoadResult r = LoadBytes(LoadS3m, bytes);
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->instruments[0]->samples[0]->data[0], 0x00);
    // The cast is needed because the stored byte is signed: it reads as -128, which would not
    // compare equal to 0x80.
    EXPECT_EQ(static_cast<uint8_t>(r.module->instruments[0]->samples[0]->data[1]), 0x80);
}

// Words of 16-bit data, stored little-endian: the loader keeps each word's high byte, in either
// sample format.
TEST(S3mLoader, SixteenBitSamplesKeepTheHighByteOfEachWord) {
    for (const uint16_t format : {uint16_t{1}, uint16_t{2}}) {
        SCOPED_TRACE(format);
        S3mSpec spec = OnePatternSong();
        spec.sampleFormat = format;
        std::vector<int8_t> words;
        for (int i = 0; i < 32; ++i) {
            words.push_back(static_cast<int8_t>(0x5A));         // low byte: dropped
            // The values run from -100 to 117, so they fit a signed byte and cover both signs. The
            // constant low byte 0x5A would show up at once if the loader kept the wrong half.
            words.push_back(static_cast<int8_t>(i * 7 - 100));  // high byte: kept
        }
        spec.instruments[0].data = words;
        spec.instruments[0].s3mLength = 32;  // the length counts samples, not bytes
        S3mLayout layout;
        std::vector<uint8_t> bytes = BuildS3m(spec, &layout);
        // Bit 2 of the flag byte at 0x1F marks 16-bit data. It is OR-ed in so that the loop bit
        // the builder may have set is kept.
        bytes[layout.instrumentOffsets[0] + 0x1F] |= 0x04;
        LoadResult r = LoadBytes(LoadS3m, bytes);
        ASSERT_TRUE(r.module);
        const Sample& sample = *r.module->instruments[0]->samples[0];
        ASSERT_EQ(sample.length, 32u);
        // The sample has been reduced to 8 bits by now, so the model must not describe it as
        // 16-bit: 32 words became 32 bytes.
        EXPECT_EQ(sample.is16Bit, 0);
        for (int i = 0; i < 32; ++i) EXPECT_EQ(sample.data[i], i * 7 - 100) << i;
    }
}

// The length has to be checked in bytes. Taken as a byte count, 40 would fit in the 64 bytes
// present and the shortage would go unnoticed.
TEST(S3mLoader, SixteenBitDataCutShortIsAReadError) {
    S3mSpec spec = OnePatternSong();
    spec.instruments[0].data = std::vector<int8_t>(64, 0);
    spec.instruments[0].s3mLength = 40;  // 80 bytes of words, 64 in the file
    S3mLayout layout;
    std::vector<uint8_t> bytes = BuildS3m(spec, &layout);
    bytes[layout.instrumentOffsets[0] + 0x1F] |= 0x04;
    // The file is cut right after the sample data so that nothing behind it can make up the
    // missing 16 bytes.
    bytes.resize(layout.sampleDataOffsets[0] + 64);
    LoadResult r = LoadBytes(LoadS3m, bytes);
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, ERR_READ_SAMPLES);
}

// The first two fields go into the file header; the last three are the values expected in the
// module.
struct FlagCase {
    uint16_t flags;
    uint16_t version;
    uint8_t fast, zero, amiga;
};

class S3mFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(S3mFlags, SwitchTheEngineBehaviours) {
    S3mSpec spec = OnePatternSong();
    spec.flags = GetParam().flags;
    spec.trackerVersion = GetParam().version;
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->fastVolumeSlides, GetParam().fast);
    EXPECT_EQ(r.module->zeroVolumeOptimize, GetParam().zero);
    EXPECT_EQ(r.module->amigaLimits, GetParam().amiga);
}

// Flag 0x40 turns on fast volume slides, 0x08 the zero-volume optimization and 0x10 the Amiga
// limits. Tracker version 0x1300 turns on fast slides with no flag set, while 0x1320 does not. The
// last row combines the three flags: 0x40 + 0x10 + 0x08 = 0x58.
INSTANTIATE_TEST_SUITE_P(
    Table, S3mFlags,
    testing::Values(FlagCase{0x00, 0x1320, 0, 0, 0}, FlagCase{0x40, 0x1320, 1, 0, 0},
                    FlagCase{0x00, 0x1300, 1, 0, 0}, FlagCase{0x08, 0x1320, 0, 1, 0},
                    FlagCase{0x10, 0x1320, 0, 0, 1}, FlagCase{0x58, 0x1301, 1, 1, 1}));

// The stride counts enabled slots, while the channel count stops at the last slot a pattern uses.
// Settings 0 and 1 are left channels (pan 48), 8 and 9 right ones (pan 192), and 255 marks an
// unused slot.
TEST(S3mLoader, ChannelMapGivesStridePansAndPlayedChannels) {
    S3mSpec spec = OnePatternSong();
    spec.channelSettings.assign(32, 255);
    spec.channelSettings[0] = 0;
    spec.channelSettings[1] = 8;
    spec.channelSettings[2] = 1;
    spec.channelSettings[3] = 9;
    spec.patterns[0] = Pattern(64, 4);
    spec.patterns[0].At(0, 0) = Note("C-4", 1);
    // A cell with only an effect counts as use of its slot; without it the channel count would be
    // 1.
    spec.patterns[0].At(9, 1) = Fx('A', 3);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->rowStride, 4);
    EXPECT_EQ(r.module->channelCount, 2);  // only slots 0 and 1 are ever named
    const std::vector<uint8_t> pans(r.module->channelPan, r.module->channelPan + 5);
    // The fifth value shows that pans past the stride stay 0.
    EXPECT_EQ(pans, (std::vector<uint8_t>{48, 192, 48, 192, 0}));
    ExpectModelInvariants(*r.module, "stride 4, two channels played");
}

TEST(S3mLoader, EveryEnabledSlotPlaysOnItsOwnChannelAndADisabledOneNowhere) {
    // Left 1, a disabled slot, right 1, right 2: a note on each of the four slots.
    S3mSpec spec = OnePatternSong();
    spec.channelSettings.assign(32, 255);
    spec.channelSettings[0] = 0;
    // The high bit disables the slot: 0x88 is right channel 1 switched off.
    spec.channelSettings[1] = 0x88;
    spec.channelSettings[2] = 8;
    spec.channelSettings[3] = 9;
    spec.patterns[0] = Pattern(64, 4);
    spec.patterns[0].At(0, 1) = Note("C-4", 1);
    spec.patterns[0].At(1, 2) = Note("D-4", 1);
    spec.patterns[0].At(2, 3) = Note("E-4", 1);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    const Module& m = *r.module;
    EXPECT_EQ(m.rowStride, 3);
    EXPECT_EQ(m.channelCount, 3);
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) {
            // Enabled slots close up over the disabled one: slot 0 becomes channel 0, slot 2
            // channel 1 and slot 3 channel 2. So D-4 (1524) lands in channel 1 and E-4 (1356) in
            // channel 2, while the C-4 on disabled slot 1 appears nowhere and row 0 stays empty.
            const int expected = row == 1 && c == 1 ? 1524 : row == 2 && c == 2 ? 1356 : 0;
            EXPECT_EQ(CellAt(m, 0, row, c).period, expected) << "row " << row << " channel " << c;
        }
    }
    const std::vector<uint8_t> pans(m.channelPan, m.channelPan + 4);
    EXPECT_EQ(pans, (std::vector<uint8_t>{48, 192, 192, 0}));
    ExpectModelInvariants(m, "a disabled slot between enabled ones");
}

// The stride expected is the number of enabled slots, and the channel count is the number of those
// up to and including lastNoteSlot. With slots 0, 2, 4, 6, 8, 10, 12 and 14 enabled and the note
// on slot 6, that gives stride 8 and 4 channels.
struct SpreadSlotsCase {
    std::vector<int> enabledSlots;
    int lastNoteSlot;  // the highest slot with a note
    int rowStride;
    int channelCount;
};

class S3mSpreadSlots : public testing::TestWithParam<SpreadSlotsCase> {};

// Enabled slots with gaps between them are played as that many channels, however high the slot
// numbers: the channel count, and with it the screen's height, follows the slots in use.
TEST_P(S3mSpreadSlots, ChannelsCountTheEnabledSlotsUpToTheLastOneUsed) {
    const SpreadSlotsCase& c = GetParam();
    S3mSpec spec = OnePatternSong(32);
    // The baseline's note on slot 31 is dropped so that the note placed below is the only one.
    spec.patterns[0] = Pattern(64, 32);
    spec.channelSettings.assign(32, 255);
    // The remainder keeps settings within 0 to 15, the sample channels, since 16 and up denote
    // AdLib channels. Slot 28, for example, gets setting 12.
    for (int slot : c.enabledSlots) spec.channelSettings[slot] = static_cast<uint8_t>(slot % 16);
    spec.patterns[0].At(5, c.lastNoteSlot) = Note("G-4", 1);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->rowStride, c.rowStride);
    EXPECT_EQ(r.module->channelCount, c.channelCount);
    // The note must sit on the last played channel, which shows that the slot was renumbered and
    // not merely counted: slot 14 is the eighth enabled one, so it becomes channel 7.
    EXPECT_EQ(CellAt(*r.module, 0, 5, c.channelCount - 1).period, 1140);
    ExpectModelInvariants(*r.module, "spread slots");
}

INSTANTIATE_TEST_SUITE_P(Table, S3mSpreadSlots,
                         testing::Values(
                             // Slots 1 to 4 (slot 0 disabled): the last one plays too.
                             SpreadSlotsCase{{1, 2, 3, 4}, 4, 4, 4},
                             // Eight slots spread up to slot 14: eight channels, the short screen.
                             SpreadSlotsCase{{0, 2, 4, 6, 8, 10, 12, 14}, 14, 8, 8},
                             // Only the fourth of eight spread slots is used: four channels.
                             SpreadSlotsCase{{0, 2, 4, 6, 8, 10, 12, 14}, 6, 8, 4},
                             // Ten slots from 10 to 28: ten channels.
                             SpreadSlotsCase{
                                 {10, 12, 14, 16, 18, 20, 22, 24, 26, 28}, 28, 10, 10}));

// A song without a single used cell still gets one channel, so code that uses the channel count
// never meets zero.
TEST(S3mLoader, PlayedChannelsAreAtLeastOne) {
    S3mSpec spec = OnePatternSong();
    spec.patterns[0] = Pattern(64, 4);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->channelCount, 1);
}

TEST(S3mLoader, ThirtyTwoChannels) {
    S3mSpec spec = OnePatternSong(32);
    // This is the far corner of the largest row layout, cell 63 * 32 + 31 = 2047 of 2048.
    spec.patterns[0].At(63, 31) = Note("B-9", 1);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->channelCount, 32);
    EXPECT_EQ(r.module->rowStride, 32);
    // Periods are the octave-0 value shifted right by the octave. For B-9 that is 14512 >> 9 = 28,
    // with the fraction cut off.
    EXPECT_EQ(CellAt(*r.module, 0, 63, 31).period, (907 * 16) >> 9);
    ExpectModelInvariants(*r.module, "32 channels");
}

// An entry counts only if bit 5 is set; its low four bits times 16 then give the pan. 0x2F gives
// 15 * 16 = 240, 0x27 gives 112, and 0x20 gives a real pan of 0, not a missing one.
TEST(S3mLoader, PanTableOverridesSlotsWithItsValidBit) {
    S3mSpec spec = OnePatternSong();
    std::array<uint8_t, 32> pans{};
    pans[0] = 0x2F;
    pans[1] = 0x0F;  // bit 5 clear: the channel setting's pan stays
    pans[2] = 0x20;
    pans[3] = 0x27;
    spec.panTable = pans;
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    const std::vector<uint8_t> got(r.module->channelPan, r.module->channelPan + 4);
    EXPECT_EQ(got, (std::vector<uint8_t>{240, 192, 0, 112}));
}

// The order list goes into the file as given, next to the number of patterns stored; song is the
// list that should be left after loading.
struct OrderCase {
    std::vector<int> orders;
    int patterns;
    std::vector<uint8_t> song;
};

class S3mSongOrders : public testing::TestWithParam<OrderCase> {};

TEST_P(S3mSongOrders, AreCleanedUpAndNameStoredPatterns) {
    S3mSpec spec = OnePatternSong();
    spec.orders = GetParam().orders;
    // Without the automatic end mark the table controls the exact list, including lists that have
    // no 255 at all.
    spec.appendEndMark = false;
    spec.patterns.resize(static_cast<size_t>(GetParam().patterns), Pattern(64, 4));
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module) << r.error;
    const std::vector<uint8_t> song(r.module->orders, r.module->orders + r.module->orderCount);
    EXPECT_EQ(song, GetParam().song);
    ExpectModelInvariants(*r.module, "orders");
}

// Marker 254 is skipped and 255 ends the song, so in the last row the 200 behind the 255 is
// ignored. A list without 255, such as the second, ends with its last entry.
INSTANTIATE_TEST_SUITE_P(Table, S3mSongOrders,
                         testing::Values(OrderCase{{0, 254, 1, 255, 255, 255}, 2, {0, 1}},
                                         OrderCase{{254, 254, 3}, 4, {3}},
                                         OrderCase{{0, 254, 255, 255}, 1, {0}},
                                         OrderCase{{2, 254, 1}, 3, {2, 1}},
                                         // Pattern numbers past the stored ones stay in place
                                         // and get empty patterns.
                                         OrderCase{{0, 5, 1, 255, 200}, 2, {0, 5, 1}}));

TEST(S3mLoader, OrderNamingAnUnstoredPatternGetsAnEmptyOne) {
    S3mSpec spec = OnePatternSong();
    spec.orders = {0, 3, 0};
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->orderCount, 3);
    EXPECT_EQ(r.module->lastPattern, 3);
    // Patterns 1 and 2 are named by no order, yet they are filled in as well, so that there is no
    // null pointer anywhere up to lastPattern.
    for (int p = 1; p <= 3; ++p) {
        ASSERT_NE(r.module->patterns[p], nullptr);
        EXPECT_EQ(r.module->patternRows[p], 64);
        for (int i = 0; i < 64 * r.module->rowStride; ++i) {
            ExpectCell(r.module->patterns[p][i], EMPTY_CELL);
        }
    }
    ExpectModelInvariants(*r.module, "order names pattern 3 of 1");
}

// Three ways to end up with no playable order: only skip marks, an end mark in first place, and an
// empty list.
TEST(S3mLoader, SongOfOnlyMarkersIsRefusedAsNothingToPlay) {
    for (std::vector<int> orders :
         {std::vector<int>{254, 254}, std::vector<int>{255, 0}, std::vector<int>{}}) {
        S3mSpec spec = OnePatternSong();
        spec.orders = orders;
        LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
        EXPECT_FALSE(r.module);
        EXPECT_EQ(r.error, ERR_NOTHING_TO_PLAY);
    }
}

// Four instruments lack usable sample data for different reasons: another type, a missing tag,
// default contents and a length of zero. Each keeps its place as an instrument with no samples,
// because dropping one would shift the numbers that pattern cells refer to.
TEST(S3mLoader, InstrumentsWithoutSampleAreNotErrors) {
    S3mSpec spec = OnePatternSong();
    SampleSpec adlib = SineSample(32);
    adlib.s3mType = 2;
    SampleSpec untagged = SineSample(32);
    untagged.s3mTag = false;
    SampleSpec empty;
    SampleSpec zeroLength = SineSample(32);
    zeroLength.s3mLength = 0;
    spec.instruments = {adlib, untagged, empty, zeroLength, SineSample(16, 33)};
    spec.patterns[0].At(1, 0) = Note("C-4", 1);
    spec.patterns[0].At(1, 1) = Note("C-4", 5);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module) << r.error;
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(r.module->instruments[i], nullptr);
        EXPECT_EQ(r.module->instruments[i]->sampleCount, 0) << i;
    }
    EXPECT_EQ(r.module->instruments[4]->sampleCount, 1);
    // There is no sample to supply a default volume, so the cell keeps 255 for no volume. The next
    // cell, on instrument 5, takes 33 from its sample.
    ExpectCell(CellAt(*r.module, 0, 1, 0), {1712, 0, 255, FX_NONE, 0});
    ExpectCell(CellAt(*r.module, 0, 1, 1), {1712, 4, 33, FX_NONE, 0});
    ExpectModelInvariants(*r.module, "instruments without sample");
}

// The loop is described as the file has it, by start and end, while the model holds start and
// length. The want fields give the repaired result.
struct S3mLoopCase {
    const char* what;
    bool flag;
    uint32_t length, start;
    int64_t end;
    uint32_t wantStart, wantLength;
};

class S3mLoops : public testing::TestWithParam<S3mLoopCase> {};

TEST_P(S3mLoops, AreRepairedWhileLoading) {
    const S3mLoopCase& c = GetParam();
    S3mSpec spec = OnePatternSong();
    SampleSpec s = SineSample(c.length);
    s.loop = c.flag;
    s.loopStart = c.start;
    s.s3mLoopEnd = c.end;
    spec.instruments = {s};
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module) << r.error;
    const Sample& got = *r.module->instruments[0]->samples[0];
    EXPECT_EQ(got.loopStart, c.wantStart);
    EXPECT_EQ(got.loopLength, c.wantLength);
    // The loop mode must agree with the repaired length: a loop reduced to nothing is switched off
    // even if the file's flag was set.
    EXPECT_EQ(got.loopMode, c.wantLength > 0 ? 1 : 0);
}

// A loop from 900 to 1200 in 1000 bytes is cut to length 1000 - 900 = 100. If the start itself is
// outside, as with 1100 to 1300, the length of 200 is kept and the start moves to 0. An end at or
// before the start means no loop.
INSTANTIATE_TEST_SUITE_P(
    Table, S3mLoops,
    testing::Values(S3mLoopCase{"inside", true, 1000, 100, 200, 100, 100},
                    S3mLoopCase{"flag clear", false, 1000, 100, 200, 0, 0},
                    S3mLoopCase{"past the end", true, 1000, 900, 1200, 900, 100},
                    S3mLoopCase{"start past the end", true, 1000, 1100, 1300, 0, 200},
                    S3mLoopCase{"end before start", true, 1000, 500, 100, 0, 0},
                    S3mLoopCase{"no length", true, 1000, 300, 300, 0, 0}),
    [](const testing::TestParamInfo<S3mLoopCase>& info) {
        // Test names can't contain spaces, so other characters become underscores: "flag clear"
        // turns into flag_clear.
        std::string name;
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

TEST(S3mLoader, VolumeAbove64IsLimited) {
    S3mSpec spec = OnePatternSong();
    spec.instruments[0].volume = 99;
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module);
    EXPECT_EQ(r.module->instruments[0]->samples[0]->volume, 64);
    // The limit also has to reach cells that take their volume from the sample; otherwise this one
    // would hold 99.
    EXPECT_EQ(CellAt(*r.module, 0, 0, 3).volume, 64);
}

TEST(S3mLoader, ParapointerZeroIsAnEmptyPatternOrInstrument) {
    S3mSpec spec = OnePatternSong();
    spec.patterns.resize(2, Pattern(64, 4));
    spec.patterns[1].At(0, 0) = Note("C-4", 1);
    // Pattern 1's pointer is forced to zero, so the C-4 written to it above must not appear in the
    // loaded module.
    spec.patternPointers = {-1, 0};
    spec.orders = {1, 0};
    S3mLayout layout;
    std::vector<uint8_t> bytes = BuildS3m(spec, &layout);
    // The pointer is a 16-bit word, so both bytes have to be cleared.
    bytes[layout.instrumentPointersOffset] = 0;  // instrument 1 has no header
    bytes[layout.instrumentPointersOffset + 1] = 0;
    LoadResult r = LoadBytes(LoadS3m, bytes);
    ASSERT_TRUE(r.module) << r.error;
    EXPECT_EQ(r.module->instruments[0]->sampleCount, 0);
    ExpectCell(CellAt(*r.module, 1, 0, 0), EMPTY_CELL);
    ExpectModelInvariants(*r.module, "zero parapointers");
}

// The sample's paragraph number has 24 bits, stored with the high byte first and then the low word
// in little-endian order. Offset 0x100040 is paragraph 0x10004, giving the bytes 01, 04, 00. A
// loader that ignored the high byte would look at offset 0x40, inside the file header.
TEST(S3mLoader, DataParapointerHighByteReachesPastOneMebibyte) {
    S3mSpec spec = OnePatternSong();
    S3mLayout layout;
    std::vector<uint8_t> bytes = BuildS3m(spec, &layout);
    const uint32_t far = 0x100000 + 0x40;  // a paragraph above 1 MiB
    bytes.resize(far + 64, 0);
    std::copy_n(bytes.begin() + layout.sampleDataOffsets[0], 64, bytes.begin() + far);
    // The old copy is cleared, so the comparison can only succeed with data from the new place.
    std::fill_n(bytes.begin() + layout.sampleDataOffsets[0], 64, 0);
    const uint32_t h = layout.instrumentOffsets[0];
    bytes[h + 0x0D] = static_cast<uint8_t>((far / 16) >> 16);
    bytes[h + 0x0E] = static_cast<uint8_t>(far / 16);
    bytes[h + 0x0F] = static_cast<uint8_t>((far / 16) >> 8);
    LoadResult r = LoadBytes(LoadS3m, bytes);
    ASSERT_TRUE(r.module);
    EXPECT_EQ(std::memcmp(r.module->instruments[0]->samples[0]->data,
                          spec.instruments[0].data.data(), 64),
              0);
}

// With no slot enabled a pattern row has no cells, and that is reported when pattern memory is
// due, not as a bad header.
TEST(S3mLoader, AllChannelsDisabledFailsAllocatingPatterns) {
    S3mSpec spec = OnePatternSong();
    spec.channelSettings.assign(32, 0x80);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, ERR_ALLOC_PATTERNS);
}

// One byte of an otherwise valid file is replaced at offset, so a refusal can be put down to that
// byte alone.
struct HeaderCase {
    const char* what;
    size_t offset;
    uint8_t value;
    ErrorCode expected;
};

class S3mBadHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(S3mBadHeaders, AreRefused) {
    std::vector<uint8_t> bytes = BuildS3m(OnePatternSong());
    bytes[GetParam().offset] = GetParam().value;
    LoadResult r = LoadBytes(LoadS3m, bytes);
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, GetParam().expected);
}

// The offsets 0x21, 0x23 and 0x25 are the high bytes of 16-bit counts. Setting one to 1 adds 256,
// so the single instrument or pattern of the baseline becomes 257.
INSTANTIATE_TEST_SUITE_P(Table, S3mBadHeaders,
                         testing::Values(HeaderCase{"no 1A", 0x1C, 0x1B, ERR_READ_IDENTITY},
                                         HeaderCase{"not SCRM", 0x2F, 'm', ERR_READ_IDENTITY},
                                         HeaderCase{"file type 17", 0x1D, 17, ERR_READ_IDENTITY},
                                         HeaderCase{"no instruments", 0x22, 0, ERR_READ_IDENTITY},
                                         HeaderCase{"no patterns", 0x24, 0, ERR_READ_IDENTITY},
                                         // Counts beyond the model's capacities: 1025 orders, 257
                                         // instruments, 257 patterns.
                                         HeaderCase{"1025 orders", 0x21, 0x04, ERR_READ_HEADER},
                                         HeaderCase{"257 instruments", 0x23, 0x01, ERR_READ_HEADER},
                                         HeaderCase{"257 patterns", 0x25, 0x01, ERR_READ_HEADER}),
                         [](const testing::TestParamInfo<HeaderCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(*p) ? *p : '_';
                             return name;
                         });

// Counterpart to the refused headers: exactly full tables must load. The end mark takes up the
// 1024th order entry in the file but isn't kept, which leaves an orderCount of 1023.
TEST(S3mLoader, CountsAtTheCapacitiesLoad) {
    S3mSpec spec = OnePatternSong(1);
    spec.orders.assign(1023, 0);  // with the end mark: 1024 entries
    spec.instruments.resize(256, SineSample(16));
    spec.patterns.resize(256, Pattern(64, 1));
    spec.patterns[255].At(0, 0) = Note("C-4", 256);
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    ASSERT_TRUE(r.module) << r.error;
    EXPECT_EQ(r.module->orderCount, 1023);
    EXPECT_EQ(r.module->instrumentCount, 256);
    EXPECT_EQ(r.module->lastPattern, 255);
    // Instrument byte 0 would be 256; as a byte it is 0, which means no instrument.
    EXPECT_EQ(CellAt(*r.module, 255, 0, 0).instrument, NO_INSTRUMENT);
    ExpectModelInvariants(*r.module, "capacities");
}

// Where a two-instrument, two-pattern file is cut, and the code that names the step.
struct S3mCut {
    const char* where;
    // Exactly one of these two member pointers is set in a row, and index matters only with the
    // second. This lets the table name positions before any layout exists.
    uint32_t S3mLayout::*offset;  // null: an index into a vector member
    std::vector<uint32_t> S3mLayout::*offsets;
    size_t index;
    int delta;
    ErrorCode expected;
};

class S3mTruncated : public testing::TestWithParam<S3mCut> {};

TEST_P(S3mTruncated, FailsWithTheStepsCode) {
    S3mSpec spec = OnePatternSong();
    SampleSpec none;
    spec.instruments = {SineSample(64), none};
    spec.patterns.resize(2, spec.patterns[0]);
    spec.orders = {0, 1};
    // With the sample data ahead of the patterns, a cut inside a pattern leaves the samples whole,
    // so the failure comes from the pattern step.
    spec.samplesBeforePatterns = true;
    S3mLayout layout;
    std::vector<uint8_t> bytes = BuildS3m(spec, &layout);
    const S3mCut& c = GetParam();
    const uint32_t base = c.offset != nullptr ? layout.*c.offset : (layout.*c.offsets)[c.index];
    // The sum is done in signed 64 bits because delta can be negative: -1 on the order list's
    // offset leaves the header one byte short.
    bytes.resize(static_cast<size_t>(static_cast<int64_t>(base) + c.delta));
    LoadResult r = LoadBytes(LoadS3m, bytes);
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, c.expected);
}

// The expected code isn't always that of the data being cut: a cut order list or pointer table
// still gives ERR_READ_IDENTITY, the code of an earlier step. Reordering the loader's steps, or
// the places where it sets its code, therefore changes this table. Deltas land inside an item, as
// with 3 of the 4 bytes of two pointers, or 63 of 64 sample bytes.
INSTANTIATE_TEST_SUITE_P(
    Everywhere, S3mTruncated,
    testing::Values(
        S3mCut{"header", &S3mLayout::ordersOffset, nullptr, 0, -1, ERR_READ_HEADER},
        S3mCut{"order list", &S3mLayout::ordersOffset, nullptr, 0, 1, ERR_READ_IDENTITY},
        S3mCut{"instrument pointers", &S3mLayout::instrumentPointersOffset, nullptr, 0, 3,
               ERR_READ_IDENTITY},
        S3mCut{"pattern pointers", &S3mLayout::patternPointersOffset, nullptr, 0, 3,
               ERR_READ_IDENTITY},
        S3mCut{"first instrument header", nullptr, &S3mLayout::instrumentOffsets, 0, 40,
               ERR_READ_IDENTITY},
        // The second instrument follows one with a sample.
        S3mCut{"second instrument header", nullptr, &S3mLayout::instrumentOffsets, 1, 40,
               ERR_READ_SAMPLES},
        // The last instrument had no sample.
        S3mCut{"first pattern length", nullptr, &S3mLayout::patternOffsets, 0, 1,
               ERR_ALLOC_INSTRUMENTS},
        S3mCut{"first packed data", nullptr, &S3mLayout::patternOffsets, 0, 10, ERR_READ_PATTERNS},
        S3mCut{"second pattern length", nullptr, &S3mLayout::patternOffsets, 1, 1,
               ERR_READ_PATTERNS},
        S3mCut{"second packed data", nullptr, &S3mLayout::patternOffsets, 1, 10, ERR_READ_PATTERNS},
        S3mCut{"sample data", nullptr, &S3mLayout::sampleDataOffsets, 0, 63, ERR_READ_SAMPLES},
        S3mCut{"after the sample data", nullptr, &S3mLayout::sampleDataOffsets, 0, 64,
               ERR_ALLOC_INSTRUMENTS}),
    [](const testing::TestParamInfo<S3mCut>& info) {
        std::string name;
        for (const char* p = info.param.where; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

TEST(S3mLoader, SampleLengthPastTheFileIsRefusedBeforeAllocating) {
    S3mSpec spec = OnePatternSong();
    spec.instruments[0].s3mLength = 0xFFFFFFF0;  // would be a 4 GiB buffer
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, ERR_READ_SAMPLES);
}

// The pointer counts 16-byte paragraphs, so 0xFFFF means offset 1048560, far past the end of this
// small file.
TEST(S3mLoader, SampleDataPointerPastTheFileFailsReadingSamples) {
    S3mSpec spec = OnePatternSong();
    spec.instruments[0].s3mDataPointer = 0xFFFF;
    LoadResult r = LoadBytes(LoadS3m, BuildS3m(spec));
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, ERR_READ_SAMPLES);
}

// Unlike a zero parapointer, which stands for an empty pattern, a pattern that is present with a
// length of zero is an error.
TEST(S3mLoader, PatternLengthZeroFailsAllocatingPatterns) {
    S3mSpec spec = OnePatternSong();
    S3mLayout layout;
    std::vector<uint8_t> bytes = BuildS3m(spec, &layout);
    bytes[layout.patternOffsets[0]] = 0;
    bytes[layout.patternOffsets[0] + 1] = 0;
    LoadResult r = LoadBytes(LoadS3m, bytes);
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, ERR_ALLOC_PATTERNS);
}

// The length word claims 65535 bytes, more than the file holds, so this fails while reading,
// unlike a zero length, which fails at the allocation step.
TEST(S3mLoader, PatternLengthPastTheFileFailsReadingPatterns) {
    S3mSpec spec = OnePatternSong();
    S3mLayout layout;
    std::vector<uint8_t> bytes = BuildS3m(spec, &layout);
    bytes[layout.patternOffsets[0]] = 0xFF;
    bytes[layout.patternOffsets[0] + 1] = 0xFF;
    LoadResult r = LoadBytes(LoadS3m, bytes);
    EXPECT_FALSE(r.module);
    EXPECT_EQ(r.error, ERR_READ_PATTERNS);
}

}  // namespace
}  // namespace zirk::testkit
