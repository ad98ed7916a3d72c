// The bus's card window: open only while its device answers all of base..base+0Fh and
// base+100h..base+10Fh untraced, with each port's offset from the base; closed otherwise, so that
// a caller falls back to the table and whoever owns the port.
#include <gtest/gtest.h>

#include <vector>

#include "machine/io_bus.h"

namespace {

using machine::IoBus;

struct Device : machine::IoDevice {
    uint8_t Read8(uint16_t) override { return 0; }
    void Write8(uint16_t, uint8_t) override {}
};

void AttachCard(IoBus& bus, Device& card, uint16_t base) {
    bus.Attach(base, 0x10, &card);
    bus.Attach(static_cast<uint16_t>(base + 0x100), 0x10, &card);
    bus.SetWindow(&card, base);
}

TEST(IoBusWindow, GivesTheOffsetOfEveryCardPortAndNothingElse) {
    IoBus bus;
    Device card;
    AttachCard(bus, card, 0x240);
    struct Case {
        uint16_t port;
        uint32_t offset;
    };
    const Case cases[] = {
        {0x240, 0x000},
        {0x246, 0x006},
        {0x24F, 0x00F},
        {0x340, 0x100},
        {0x347, 0x107},
        {0x34F, 0x10F},
        {0x23F, IoBus::NO_WINDOW},
        {0x250, IoBus::NO_WINDOW},
        {0x2FF, IoBus::NO_WINDOW},
        {0x33F, IoBus::NO_WINDOW},
        {0x350, IoBus::NO_WINDOW},
        {0x040, IoBus::NO_WINDOW},
        {0xFFFF, IoBus::NO_WINDOW},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bus.WindowOffset(c.port), c.offset) << std::hex << c.port;
    }
}

TEST(IoBusWindow, ClosesWhileAnotherDeviceHasOneOfItsPorts) {
    Device card, other;
    {
        IoBus bus;  // the first device to claim a port keeps it
        bus.Attach(0x347, 1, &other);
        AttachCard(bus, card, 0x240);
        EXPECT_EQ(bus.WindowOffset(0x343), IoBus::NO_WINDOW);
        bus.Detach(&other);
        EXPECT_EQ(bus.WindowOffset(0x343), 0x103u) << "open again once the card has them all";
    }
    {
        IoBus bus;  // one attached after the card gets none of its ports
        AttachCard(bus, card, 0x240);
        bus.Attach(0x240, 0x200, &other);
        EXPECT_EQ(bus.WindowOffset(0x240), 0x000u);
        EXPECT_EQ(bus.WindowOffset(0x260), IoBus::NO_WINDOW);
        bus.Detach(&card);
        EXPECT_EQ(bus.WindowOffset(0x240), IoBus::NO_WINDOW);
    }
    {
        IoBus bus;  // a card window reaching past the last port
        AttachCard(bus, card, 0xFFF0);
        EXPECT_EQ(bus.WindowOffset(0xFFF3), IoBus::NO_WINDOW);
    }
    {
        IoBus bus;  // a window for a device that was never attached
        bus.SetWindow(&card, 0x220);
        EXPECT_EQ(bus.WindowOffset(0x220), IoBus::NO_WINDOW);
    }
}

TEST(IoBusWindow, ClosesWhileTheBusIsTraced) {
    IoBus bus;
    Device card;
    AttachCard(bus, card, 0x220);
    std::vector<machine::PortAccess> trace;
    bus.trace = &trace;
    EXPECT_EQ(bus.WindowOffset(0x323), IoBus::NO_WINDOW);
    bus.trace = nullptr;
    EXPECT_EQ(bus.WindowOffset(0x323), 0x103u);
}

}  // namespace
