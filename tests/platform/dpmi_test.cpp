// The DPMI host: DOS memory blocks, real-mode and protected-mode vectors, and the delivery of a
// hardware interrupt to the program's handler with the interrupt flag's rules.
#include <gtest/gtest.h>

#include "platform/interrupts.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "support/test_pc.h"

namespace {

using zirk::testkit::TestPc;

// Drives the DPMI host through interrupt 31h and checks the registers that come back, along with
// their effect on memory and the interrupt controllers. Each call starts from a new register set
// and returns it by value, so results of several calls can be compared side by side. A TestPc is
// created first in each test because the calls name no machine. The hardware interrupt test
// installs a handler, then raises a line with the interrupt flag clear and set to see when the
// handler runs.
platform::Regs Dpmi(uint16_t function, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0) {
    platform::Regs r;
    r.eax = function;
    r.ebx = ebx;
    r.ecx = ecx;
    r.edx = edx;
    platform::Int386(0x31, r);
    return r;
}

TEST(Dpmi, DosBlocksAreDistinctParagraphsBelowVideoMemoryAndReusable) {
    TestPc pc;
    const platform::Regs a = Dpmi(0x0100, 6);
    const platform::Regs b = Dpmi(0x0100, 1);
    ASSERT_FALSE(a.carry);
    ASSERT_FALSE(b.carry);
    const uint32_t segA = a.eax & 0xFFFF, segB = b.eax & 0xFFFF;
    // Block a takes six paragraphs of 16 bytes, so b can start no earlier than six segments later.
    EXPECT_GE(segB, segA + 6);
    EXPECT_LT(segB * 16 + 16, 0xA0000u);
    EXPECT_NE(a.edx & 0xFFFF, b.edx & 0xFFFF) << "each block has its own selector";
    EXPECT_FALSE(Dpmi(0x0101, 0, 0, a.edx & 0xFFFF).carry);
    EXPECT_TRUE(Dpmi(0x0101, 0, 0, a.edx & 0xFFFF).carry) << "freed twice";
    const platform::Regs c = Dpmi(0x0100, 6);
    EXPECT_EQ(c.eax & 0xFFFF, segA) << "first fit reuses the freed block";
    // 0xFFFF paragraphs is almost 1 MB, more than the 640 KB below video memory can hold.
    const platform::Regs huge = Dpmi(0x0100, 0xFFFF);
    EXPECT_TRUE(huge.carry);
    EXPECT_GT(huge.ebx & 0xFFFF, 0u) << "largest free block reported";
}

TEST(Dpmi, RealModeVectorsRoundTripThroughTheVectorTable) {
    TestPc pc;
    const platform::Regs before = Dpmi(0x0200, 0x23);
    Dpmi(0x0201, 0x23, 0x1234, 0x0005);
    const platform::Regs after = Dpmi(0x0200, 0x23);
    EXPECT_EQ(after.ecx & 0xFFFF, 0x1234u);
    EXPECT_EQ(after.edx & 0xFFFF, 0x0005u);
    // A vector takes four bytes, offset first, so the segment's low byte is at index 2: 0x34 of
    // 0x1234.
    EXPECT_EQ(platform::Linear(0x23 * 4)[2], 0x34);
    EXPECT_NE(before.ecx & 0xFFFF, 0x1234u);
}

TEST(Dpmi, VersionReportsControllerBases) {
    TestPc pc;
    const platform::Regs r = Dpmi(0x0400);
    EXPECT_EQ((r.edx >> 8) & 0xFF, 0x08u);
    EXPECT_EQ(r.edx & 0xFF, 0x70u);
}

int handlerCalls = 0;
bool flagInsideHandler = true;
void CountingHandler() {
    ++handlerCalls;
    flagInsideHandler = platform::InterruptsEnabled();
    platform::Outp(0xA0, 0x63);
    platform::Outp(0x20, 0x62);
}

TEST(Dpmi, HardwareInterruptReachesInstalledHandlerOnlyWithFlagSet) {
    TestPc pc;
    handlerCalls = 0;
    const platform::FarHandler h = platform::HandlerAddress(CountingHandler);
    const platform::Regs old = Dpmi(0x0204, 0x73);
    Dpmi(0x0205, 0x73, h.selector, h.offset);
    const platform::Regs now = Dpmi(0x0204, 0x73);
    EXPECT_EQ(now.ecx & 0xFFFF, h.selector);
    EXPECT_EQ(now.edx, h.offset);
    platform::Outp(0xA1, 0xF7);
    // Clears only mask bit 2, the link to the second controller, and keeps the other lines as they
    // were.
    platform::Outp(0x21, 0xFB & platform::Inp(0x21));

    platform::DisableInterrupts();
    pc.machine.pic.SetLine(11, true);
    platform::Inp(0x21);
    EXPECT_EQ(handlerCalls, 0) << "held off while the flag is clear";
    platform::EnableInterrupts();
    EXPECT_EQ(handlerCalls, 1) << "arrives when the flag is set again";
    EXPECT_FALSE(flagInsideHandler);
    EXPECT_TRUE(platform::InterruptsEnabled());

    // The line drops before it is raised again, so the controller sees a new request.
    pc.machine.pic.SetLine(11, false);
    const platform::InterruptState state = platform::SaveAndDisableInterrupts();
    pc.machine.pic.SetLine(11, true);
    platform::RestoreInterrupts(state);
    EXPECT_EQ(handlerCalls, 2);

    Dpmi(0x0205, 0x73, old.ecx, old.edx);
    pc.machine.pic.SetLine(11, false);
    pc.machine.pic.SetLine(11, true);
    platform::Inp(0x21);
    EXPECT_EQ(handlerCalls, 2) << "the host's default handler only acknowledges";
    // Nothing left in service on the second controller shows that the default handler did
    // acknowledge.
    EXPECT_EQ(pc.machine.pic.inService[1], 0);
}

}  // namespace
