// The packed S3M pattern decoder, the note periods and the order clean-up on raw bytes.
#include <gtest/gtest.h>

#include <vector>

#include "load_helpers.h"
#include "module/model.h"
#include "module/s3m_loader.h"

namespace zirk {
namespace {

using testkit::ExpectCell;

struct NoteCase {
    uint8_t note;
    uint16_t period;
};

class S3mNotes : public testing::TestWithParam<NoteCase> {};

TEST_P(S3mNotes, BecomePeriodsOnTheCommonScale) {
    EXPECT_EQ(S3mPeriodFromNote(GetParam().note), GetParam().period);
}

INSTANTIATE_TEST_SUITE_P(Table, S3mNotes,
                         testing::Values(NoteCase{0x40, 1712}, NoteCase{0x4B, 907},
                                         NoteCase{0x30, 3424}, NoteCase{0x50, 856},
                                         NoteCase{0x00, 27392}, NoteCase{0x91, 50},
                                         NoteCase{0x4C, 0}, NoteCase{0x4F, 0}, NoteCase{254, 1},
                                         NoteCase{255, 0}));

TEST(S3mNotes, NoNoteOfOctaves0To9IsTheNoteOffValue) {
    for (int octave = 0; octave <= 9; ++octave) {
        for (int semitone = 0; semitone < 12; ++semitone) {
            EXPECT_GT(S3mPeriodFromNote(static_cast<uint8_t>(octave << 4 | semitone)), 1);
        }
    }
}

struct OrderCase {
    std::vector<uint8_t> orders;
    std::vector<uint8_t> song;
};

class S3mOrders : public testing::TestWithParam<OrderCase> {};

TEST_P(S3mOrders, DropMarkersAndEndAtTheEndMark) {
    std::vector<uint8_t> orders = GetParam().orders;
    const uint16_t count = CleanUpS3mOrders(orders.data(), static_cast<uint16_t>(orders.size()));
    ASSERT_EQ(count, GetParam().song.size());
    EXPECT_EQ(std::vector<uint8_t>(orders.begin(), orders.begin() + count), GetParam().song);
}

INSTANTIATE_TEST_SUITE_P(Table, S3mOrders,
                         testing::Values(OrderCase{{0, 254, 1, 255, 255, 255}, {0, 1}},
                                         OrderCase{{254, 254, 3}, {3}},
                                         OrderCase{{0, 254, 255, 255}, {0}},
                                         OrderCase{{2, 254, 1}, {2, 1}}, OrderCase{{255, 0, 1}, {}},
                                         OrderCase{{254, 254}, {}}, OrderCase{{}, {}},
                                         OrderCase{{5, 4, 3, 255, 7, 254, 8}, {5, 4, 3}}));

// A module with `instruments` slots whose instrument 2 (index 1) has a sample of volume 48.
struct DecodeFixture : testing::Test {
    DecodeFixture() {
        module.instrumentCount = 3;
        for (int i = 0; i < 3; ++i) module.instruments[i] = &instruments[i];
        instruments[1].sampleCount = 1;
        instruments[1].samples[0] = &sample;
        sample.volume = 48;
    }
    // Every slot enabled unless `settings` (the 32 channel settings) says otherwise.
    std::vector<PatternCell> Decode(std::vector<uint8_t> packed, uint16_t stride = 4,
                                    std::array<uint8_t, 32> settings = {}) {
        std::vector<PatternCell> cells(64 * stride, PatternCell{7, 7, 7, 7, 7});
        DecodeS3mPattern(cells.data(), packed.data(), static_cast<uint32_t>(packed.size()), stride,
                         MapS3mChannels(settings.data()), module);
        return cells;
    }
    Module module{};
    Instrument instruments[3]{};
    Sample sample{};
};

TEST_F(DecodeFixture, FillsCellsByRowAndSlot) {
    maxChannelSeen = 0;
    // Row 0: slot 1 C-4 instrument 3 (no sample), volume 20, command D0F. Row 2: slot 3 note off.
    auto cells = Decode({0xE1, 0x40, 3, 20, 4, 0x0F, 0, 0, 0x23, 254, 0, 0});
    ExpectCell(cells[1], {1712, 2, 20, FX_FINE_VOLUME_UP, 0});
    ExpectCell(cells[0], EMPTY_CELL);
    ExpectCell(cells[2 * 4 + 3], {1, 255, 255, FX_NONE, 0});
    // Rows never reached are empty too.
    ExpectCell(cells[63 * 4 + 3], EMPTY_CELL);
    EXPECT_EQ(maxChannelSeen, 3);
}

TEST_F(DecodeFixture, InstrumentBringsItsSampleVolumeUnlessAVolumeFollows) {
    auto cells = Decode({0x20, 0x40, 2, 0x61, 0x40, 2, 80, 0x22, 0x40, 0, 0x23, 255, 3});
    ExpectCell(cells[0], {1712, 1, 48, FX_NONE, 0});     // instrument 2: its sample's 48
    ExpectCell(cells[1], {1712, 1, 64, FX_NONE, 0});     // volume byte 80 limited to 64
    ExpectCell(cells[2], {1712, 255, 255, FX_NONE, 0});  // instrument byte 0: none
    ExpectCell(cells[3], {0, 2, 255, FX_NONE, 0});       // instrument without a sample: no volume
}

TEST_F(DecodeFixture, InstrumentPastTheSlotsIsNoInstrument) {
    auto cells = Decode({0x20, 0x40, 4, 0x21, 0x40, 200});
    ExpectCell(cells[0], {1712, 255, 255, FX_NONE, 0});
    ExpectCell(cells[1], {1712, 255, 255, FX_NONE, 0});
}

TEST_F(DecodeFixture, SlotsAtOrAboveTheStrideAreSkippedWithTheirBytes) {
    maxChannelSeen = 0;
    // Slot 9 with every group, then slot 1 with a note, in an 8-slot pattern.
    auto cells = Decode({0xE9, 0x40, 1, 30, 1, 6, 0x21, 0x50, 0}, 8);
    for (int c = 0; c < 8; ++c) {
        if (c != 1) ExpectCell(cells[c], EMPTY_CELL);
    }
    ExpectCell(cells[1], {856, 255, 255, FX_NONE, 0});
    EXPECT_EQ(maxChannelSeen, 1);
}

TEST_F(DecodeFixture, EachEnabledSlotFillsItsOwnChannelAndADisabledSlotNone) {
    maxChannelSeen = 0;
    // Slots 0, 2 and 3 enabled (channels 0, 1, 2), slot 1 disabled; a note on each of them.
    std::array<uint8_t, 32> settings;
    settings.fill(0xFF);
    settings[0] = 0;
    settings[1] = 0x88;
    settings[2] = 8;
    settings[3] = 9;
    auto cells =
        Decode({0x20, 0x40, 0, 0x21, 0x41, 0, 0x22, 0x42, 0, 0x23, 0x43, 0, 0}, 3, settings);
    ExpectCell(cells[0], {1712, 255, 255, FX_NONE, 0});  // slot 0
    ExpectCell(cells[1], {1524, 255, 255, FX_NONE, 0});  // slot 2
    ExpectCell(cells[2], {1440, 255, 255, FX_NONE, 0});  // slot 3
    EXPECT_EQ(maxChannelSeen, 2);
    // Only the disabled slot named: nothing is filled and no channel counts as seen.
    maxChannelSeen = 0;
    cells = Decode({0x21, 0x41, 0, 0}, 3, settings);
    for (int c = 0; c < 3; ++c) ExpectCell(cells[c], EMPTY_CELL);
    EXPECT_EQ(maxChannelSeen, 0);
}

TEST(S3mChannelMap, EnabledSlotsTakeChannelsInSlotOrder) {
    std::array<uint8_t, 32> settings;
    settings.fill(0x80);
    for (int slot : {1, 4, 5, 31}) settings[slot] = static_cast<uint8_t>(slot & 0x1F);
    const S3mChannelMap map = MapS3mChannels(settings.data());
    EXPECT_EQ(map.enabledCount, 4);
    for (int slot = 0; slot < 32; ++slot) {
        const int expected = slot == 1 ? 0 : slot == 4 ? 1 : slot == 5 ? 2 : slot == 31 ? 3 : 255;
        EXPECT_EQ(map.channelOfSlot[slot], expected) << "slot " << slot;
    }
}

TEST_F(DecodeFixture, EndsAfterThe64thRow) {
    std::vector<uint8_t> packed(64, 0);
    packed.insert(packed.end(), {0x20, 0x40, 0});  // would be row 64
    auto cells = Decode(packed, 1);
    for (const PatternCell& c : cells) ExpectCell(c, EMPTY_CELL);
}

struct CutCase {
    const char* what;
    std::vector<uint8_t> packed;
};

class S3mPackedCut : public DecodeFixture, public testing::WithParamInterface<CutCase> {};

TEST_P(S3mPackedCut, StopsAtTheEndOfTheData) {
    maxChannelSeen = 0;
    auto cells = Decode(GetParam().packed);
    // The complete entry of row 0 is kept; the cut one is dropped; the rest stays empty.
    ExpectCell(cells[0], {1712, 255, 255, FX_NONE, 0});
    for (size_t i = 1; i < cells.size(); ++i) ExpectCell(cells[i], EMPTY_CELL);
    EXPECT_EQ(maxChannelSeen, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, S3mPackedCut,
                         testing::Values(CutCase{"note group cut", {0x20, 0x40, 0, 0, 0x22, 0x40}},
                                         CutCase{"volume cut", {0x20, 0x40, 0, 0x43}},
                                         CutCase{"command cut", {0x20, 0x40, 0, 0xA3, 0x01}},
                                         CutCase{"no end of row", {0x20, 0x40, 0}}));

TEST(S3mSamples, UnsignedBytesBecomeSigned) {
    std::vector<int8_t> data = {-128, 0, 127, -1, 1};  // 0x80 0x00 0x7F 0xFF 0x01
    ConvertUnsignedSamples(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(data, (std::vector<int8_t>{0, -128, -1, 127, -127}));
}

}  // namespace
}  // namespace zirk
