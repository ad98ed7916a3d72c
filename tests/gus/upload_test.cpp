// Uploading samples: where each lands, the recorded loop and end addresses, the mode and the
// bytes written after the end.
#include <gtest/gtest.h>

#include "gus/card_setup.h"
#include "gus/dram.h"
#include "gus/upload.h"
#include "gus_fixture.h"

namespace zirk::gustest {
namespace {

// Uploads modules built in memory to the emulated card, then checks both the address records in
// gusCard and the bytes in card memory. A test first adds its instruments to the fixture, then
// calls Upload, which runs the driver's steps in order; record k belongs to the k-th instrument
// added. Expected addresses follow from blocks being taken from the top of a bank downwards, with
// the silence block first.
class UploadTest : public testing::Test {
  protected:
    explicit UploadTest(uint32_t kilobytes = 1024) : pc(CardOf(kilobytes)), fixture(4) {}
    void Upload() {
        // The order matters: the upload works from the attached module, the heap is laid out for
        // the card the probe found, and the samples need that heap.
        fixture.Attach();
        ASSERT_TRUE(GusProbe(BASE, 11));
        DramHeapInit();
        UploadSamples();
    }
    std::vector<int8_t> CardBytes(uint32_t address, uint32_t length) {
        std::vector<int8_t> bytes(length);
        for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<int8_t>(DramPeek(address + i));
        return bytes;
    }
    TracedPc pc;
    ModuleFixture fixture;
};

TEST_F(UploadTest, SilenceBlockComesFirstAndEmptyInstrumentsPointAtIt) {
    fixture.AddEmptyInstrument();
    fixture.AddSample({Ramp(64)});
    fixture.AddEmptyInstrument();
    Upload();
    EXPECT_EQ(silenceBlock, 0x3FFE0u);
    EXPECT_EQ(CardBytes(silenceBlock, 32), std::vector<int8_t>(32, 0));
    // Slots 0 and 2 are the empty ones; the real sample between them shows that slot numbers are
    // kept.
    for (int k : {0, 2}) {
        const CardSample& r = gusCard.cardSamples[k];
        EXPECT_EQ(r.startAddress, silenceBlock) << k;
        EXPECT_EQ(r.loopStartAddress, silenceBlock) << k;
        EXPECT_EQ(r.endAddress, silenceBlock) << k;
        EXPECT_EQ(r.voiceMode, 0x00) << k;
    }
}

TEST_F(UploadTest, OneShotSampleRepeatsItsLastByteTwice) {
    const std::vector<int8_t> data = Ramp(100);
    fixture.AddSample({data});
    Upload();
    const CardSample& r = gusCard.cardSamples[0];
    // Below the silence block: 100 + 16 bytes take a 128-byte block.
    EXPECT_EQ(r.startAddress, 0x3FFE0u - 128);
    EXPECT_EQ(r.loopStartAddress, r.startAddress);
    // The end address is one past the last data byte, so the two repeated bytes lie at offsets 100
    // and 101, inside the 16 spare bytes.
    EXPECT_EQ(r.endAddress, r.startAddress + 100);
    EXPECT_EQ(r.voiceMode, 0x00);
    EXPECT_EQ(CardBytes(r.startAddress, 100), data);
    EXPECT_EQ(static_cast<int8_t>(DramPeek(r.endAddress)), data.back());
    EXPECT_EQ(static_cast<int8_t>(DramPeek(r.endAddress + 1)), data.back());
}

struct LoopCase {
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t loopMode;
    uint8_t voiceMode;
    uint32_t loopOffset;  // recorded loop start and end, from the sample's start
    uint32_t endOffset;
};

TEST_F(UploadTest, LoopsRecordTheirBoundsAndCopyTheLoopStartAfterTheEnd) {
    // A loop counts only if its length is not zero and its end stays within the data: 150 + 100 =
    // 250 exceeds 200, so that sample plays once to its full length.
    const LoopCase cases[] = {
        {200, 100, 50, 1, 0x08, 100, 150},
        {200, 100, 100, 2, 0x18, 100, 200},
        {200, 0, 200, 1, 0x08, 0, 200},
        // A loop that does not lie inside the data plays the sample once.
        {200, 150, 100, 1, 0x00, 0, 200},
        {200, 250, 10, 1, 0x00, 0, 200},
        {200, 10, 0, 1, 0x00, 0, 200},
        // An unknown loop mode plays once.
        {200, 100, 50, 3, 0x00, 0, 200},
    };
    // All cases go into one module, so a fix-up that spilled into a neighbouring sample's checked
    // bytes would show too.
    for (const LoopCase& c : cases) {
        fixture.AddSample({Ramp(c.length), c.loopStart, c.loopLength, c.loopMode});
    }
    Upload();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const LoopCase& c = cases[k];
        const CardSample& r = gusCard.cardSamples[k];
        EXPECT_EQ(r.loopStartAddress - r.startAddress, c.loopOffset) << k;
        EXPECT_EQ(r.endAddress - r.startAddress, c.endOffset) << k;
        EXPECT_EQ(r.voiceMode, c.voiceMode) << k;
        const std::vector<int8_t> data = Ramp(c.length);
        if (c.voiceMode != 0) {
            // The byte at the end address is overwritten even when it was sample data: in the
            // first case offset 150 held 27 and now holds -67, the value at offset 100.
            EXPECT_EQ(static_cast<int8_t>(DramPeek(r.endAddress)), data[c.loopOffset]) << k;
        } else {
            EXPECT_EQ(static_cast<int8_t>(DramPeek(r.endAddress)), data.back()) << k;
            EXPECT_EQ(static_cast<int8_t>(DramPeek(r.endAddress + 1)), data.back()) << k;
        }
    }
}

TEST_F(UploadTest, SixteenBitSamplesSetTheModeBit) {
    SampleData sample{Ramp(64), 0, 64, 1};
    fixture.AddSample(sample);
    // SampleData carries no width, so the flag is set on the attached record after AddSample and
    // before Upload.
    fixture.module().instruments[0]->samples[0]->is16Bit = 1;
    Upload();
    // The forward loop's 0x08 is combined with 0x04 for 16-bit data.
    EXPECT_EQ(gusCard.cardSamples[0].voiceMode, 0x0C);
}

TEST_F(UploadTest, TheFreeFigureDropsByEachBlockAndItsHeader) {
    fixture.AddSample({Ramp(1000)});
    Upload();
    // 1048436 after the heap, 44 for the silence block, 1036 for the sample.
    EXPECT_EQ(gusCard.dramFreeBytes, 1048436u - 44 - 1036);
}

TEST_F(UploadTest, ASampleThatFitsNowherePlaysSilenceAndHarmsNothing) {
    const std::vector<int8_t> small = Ramp(300, 3);
    fixture.AddSample({small});
    // With the 16 spare bytes this asks for 0x3FFE1 bytes. The small sample after it shows that a
    // failed allocation does not stop the upload.
    fixture.AddSample({std::vector<int8_t>(0x3FFE0 - 15, 0x11)});  // one byte too many for a bank
    fixture.AddSample({Ramp(40, 5)});
    Upload();
    const CardSample& big = gusCard.cardSamples[1];
    EXPECT_EQ(big.startAddress, silenceBlock);
    EXPECT_EQ(big.endAddress, silenceBlock);
    EXPECT_EQ(big.voiceMode, 0x00);
    // The probe's test bytes at 0 are untouched, as are the other samples and the silence.
    EXPECT_EQ(DramPeek(0), 0xAA);
    EXPECT_EQ(DramPeek(1), 0x55);
    EXPECT_EQ(CardBytes(gusCard.cardSamples[0].startAddress, 300), small);
    EXPECT_EQ(CardBytes(gusCard.cardSamples[2].startAddress, 40), Ramp(40, 5));
    EXPECT_EQ(CardBytes(silenceBlock, 32), std::vector<int8_t>(32, 0));
}

TEST_F(UploadTest, LargeSamplesGoToTheLowestBankWithRoom) {
    // Two samples of 0x30000 bytes cannot share a bank of 0x40000, so the second moves up a bank.
    // The third still fits in what the first left over, which shows that the search restarts from
    // the lowest bank.
    fixture.AddSample({Ramp(0x30000)});
    fixture.AddSample({Ramp(0x30000)});
    fixture.AddSample({Ramp(0x1000)});
    Upload();
    EXPECT_LT(gusCard.cardSamples[0].startAddress, 0x40000u);
    EXPECT_GE(gusCard.cardSamples[1].startAddress, 0x40000u);
    EXPECT_LT(gusCard.cardSamples[1].startAddress, 0x80000u);
    EXPECT_LT(gusCard.cardSamples[2].startAddress, 0x40000u);
    // No sample crosses a bank boundary.
    for (int k = 0; k < 3; ++k) {
        const CardSample& r = gusCard.cardSamples[k];
        // The extra 1 covers the second repeated byte, the last one written for a one-shot sample.
        EXPECT_EQ(r.startAddress / 0x40000, (r.endAddress + 1) / 0x40000) << k;
    }
}

TEST_F(UploadTest, RecordsBeyondTheModulesInstrumentsKeepTheirContents) {
    // Set before the upload with values that a one-shot sample would not produce; with one
    // instrument in the module, only record 0 may change.
    gusCard.cardSamples[5] = {1, 2, 3, 0x08};
    fixture.AddSample({Ramp(10)});
    Upload();
    EXPECT_EQ(gusCard.cardSamples[5].startAddress, 1u);
    EXPECT_EQ(gusCard.cardSamples[5].voiceMode, 0x08);
}

class SmallCardUploadTest : public UploadTest {
  protected:
    SmallCardUploadTest() : UploadTest(256) {}
};

TEST_F(SmallCardUploadTest, FirstAllocationAtTheTopOfTheOnlyBank) {
    fixture.AddSample({Ramp(16)});
    Upload();
    EXPECT_EQ(silenceBlock, 0x3FFC0u);
    // 16 + 16 bytes fill exactly one 32-byte block, directly below the silence.
    EXPECT_EQ(gusCard.cardSamples[0].startAddress, 0x3FFA0u);
}

}  // namespace
}  // namespace zirk::gustest
