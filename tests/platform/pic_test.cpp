// The 8259 pair: masks, priority, in-service blocking, specific EOIs and the cascade.
#include <gtest/gtest.h>

#include "hw/pic.h"
#include "machine/pic.h"

namespace {

using machine::PicPair;

TEST(PicPair, RisingEdgeLatchesRequestAndLevelHoldDoesNotRepeat) {
    PicPair pic;
    pic.mask[0] = 0x00;
    pic.SetLine(5, true);
    EXPECT_EQ(pic.PendingVector(), 0x0D);
    pic.Acknowledge(0x0D);
    EXPECT_EQ(pic.PendingVector(), -1);
    pic.Write8(hw::pic::MASTER_COMMAND, 0x65);
    pic.SetLine(5, true);  // still high: no new edge
    EXPECT_EQ(pic.PendingVector(), -1);
    pic.SetLine(5, false);
    pic.SetLine(5, true);
    EXPECT_EQ(pic.PendingVector(), 0x0D);
}

TEST(PicPair, MaskedLineStaysRequestedUntilUnmasked) {
    PicPair pic;
    pic.mask[0] = 0xFF;
    pic.SetLine(5, true);
    EXPECT_EQ(pic.PendingVector(), -1);
    // 0xDF clears only bit 5. The edge came while the line was masked, so the vector appears here
    // without a second one.
    pic.Write8(hw::pic::MASTER_DATA, 0xDF);
    EXPECT_EQ(pic.Read8(hw::pic::MASTER_DATA), 0xDF);
    EXPECT_EQ(pic.PendingVector(), 0x0D);
}

TEST(PicPair, InServiceLineBlocksItselfAndLowerPriorities) {
    PicPair pic;
    pic.mask[0] = 0x00;
    pic.SetLine(3, true);
    pic.Acknowledge(pic.PendingVector());
    pic.SetLine(5, true);
    EXPECT_EQ(pic.PendingVector(), -1) << "line 5 waits for line 3's end of interrupt";
    pic.SetLine(1, true);
    EXPECT_EQ(pic.PendingVector(), 0x09) << "a higher priority line still gets through";
    pic.Acknowledge(0x09);
    pic.Write8(hw::pic::MASTER_COMMAND, 0x61);
    pic.Write8(hw::pic::MASTER_COMMAND, 0x63);
    EXPECT_EQ(pic.PendingVector(), 0x0D);
}

TEST(PicPair, SlaveLineNeedsCascadeUnmaskedAndBothEois) {
    PicPair pic;
    pic.mask[0] = 0xFF;
    pic.mask[1] = 0xF7;  // line 11 unmasked at the slave
    pic.SetLine(11, true);
    EXPECT_EQ(pic.PendingVector(), -1) << "cascade line 2 masked at the master";
    pic.Write8(hw::pic::MASTER_DATA, 0xFB);
    ASSERT_EQ(pic.PendingVector(), 0x73);
    pic.Acknowledge(0x73);
    EXPECT_EQ(pic.inService[1], 0x08);
    EXPECT_EQ(pic.inService[0], 0x04);
    // A fresh edge latches a second request, so the next two checks of -1 come from the in-service
    // bits and not from a missing request.
    pic.SetLine(11, false);
    pic.SetLine(11, true);
    EXPECT_EQ(pic.PendingVector(), -1);
    pic.Write8(hw::pic::SLAVE_COMMAND, 0x63);
    EXPECT_EQ(pic.PendingVector(), -1) << "master still has the cascade in service";
    pic.Write8(hw::pic::MASTER_COMMAND, 0x62);
    EXPECT_EQ(pic.PendingVector(), 0x73);
}

TEST(PicPair, NonSpecificEoiEndsHighestPriorityInService) {
    PicPair pic;
    pic.mask[0] = 0x00;
    pic.SetLine(4, true);
    pic.Acknowledge(pic.PendingVector());
    pic.SetLine(1, true);
    pic.Acknowledge(pic.PendingVector());
    pic.Write8(hw::pic::MASTER_COMMAND, 0x20);
    EXPECT_EQ(pic.inService[0], 0x10);
}

}  // namespace
