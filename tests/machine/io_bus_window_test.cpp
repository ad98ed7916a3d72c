// The bus's card window: open only while the card answers all of base..base+0Fh and
// base+100h..base+10Fh untraced; closed otherwise, when every access finds its port's owner
// through the table. Either way each access must reach whoever owns the port.
#include <gtest/gtest.h>

#include <vector>

#include "hw/gf1.h"
#include "machine/clock.h"
#include "machine/gf1.h"
#include "machine/io_bus.h"

namespace {

namespace reg = hw::gf1;
using machine::IoBus;

// Answers every port with the port's low byte and remembers what was written.
struct Spy : machine::IoDevice {
    uint8_t Read8(uint16_t port) override { return static_cast<uint8_t>(port); }
    void Write8(uint16_t port, uint8_t value) override { writes.push_back({port, value}); }
    struct Write {
        uint16_t port;
        uint8_t value;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;
};

struct Pc {
    explicit Pc(uint16_t base) : card(Settings(base), clock, [](bool) {}) {}
    static machine::CardSettings Settings(uint16_t base) {
        machine::CardSettings settings;
        settings.basePort = base;
        return settings;
    }
    // The register select port reads back what was written: the card answers there.
    bool CardAnswers(uint16_t base) {
        const auto port = static_cast<uint16_t>(base + reg::PORT_REGISTER_SELECT);
        bus.Write8(port, 0x47);
        const bool first = bus.Read8(port) == 0x47;
        bus.Write8(port, 0x46);
        return first && bus.Read8(port) == 0x46;
    }
    machine::Clock clock;
    machine::Gf1 card;
    IoBus bus{card};
};

TEST(IoBusWindow, TheCardAnswersItsPortsAndNoOthers) {
    Pc pc(0x240);
    Spy below;
    pc.bus.Attach(0x200, 0x40, &below);
    pc.bus.Attach(0x250, 0x0F0, &below);
    pc.bus.Attach(0x350, 0x10, &below);
    pc.card.Attach(pc.bus);
    EXPECT_TRUE(pc.bus.WindowOpen());
    EXPECT_TRUE(pc.CardAnswers(0x240));
    // Voice select at 3x2 and the register number at 3x3 are the card's; the ports just
    // outside its two spans are not.
    pc.bus.Write8(0x342, 0x1F);
    EXPECT_EQ(pc.bus.Read8(0x342), 0x1F);
    for (const uint16_t port : {0x23F, 0x250, 0x2FF, 0x33F, 0x350}) {
        EXPECT_EQ(pc.bus.Read8(port), static_cast<uint8_t>(port)) << std::hex << port;
        pc.bus.Write8(port, 0x99);
    }
    EXPECT_EQ(below.writes.size(), 5u);
    EXPECT_EQ(pc.bus.Read8(0x1000), 0xFF) << "unclaimed";
    EXPECT_EQ(pc.bus.Read16(0x1000), 0xFFFF);
}

TEST(IoBusWindow, AnotherDeviceOnOneOfTheCardsPortsKeepsIt) {
    {
        Pc pc(0x240);  // the first device to claim a port keeps it
        Spy other;
        pc.bus.Attach(0x343, 1, &other);
        pc.card.Attach(pc.bus);
        EXPECT_FALSE(pc.bus.WindowOpen());
        pc.bus.Write8(0x343, 0x12);
        EXPECT_EQ(other.writes, (std::vector<Spy::Write>{{0x343, 0x12}}));
        EXPECT_EQ(pc.bus.Read8(0x343), 0x43);
        pc.bus.Write8(0x342, 0x05);  // the card keeps the rest
        EXPECT_EQ(pc.bus.Read8(0x342), 0x05);
        pc.bus.Detach(&other);
        EXPECT_TRUE(pc.bus.WindowOpen()) << "open again once the card has them all";
        EXPECT_TRUE(pc.CardAnswers(0x240));
    }
    {
        Pc pc(0x240);  // one attached after the card gets none of its ports
        Spy other;
        pc.card.Attach(pc.bus);
        pc.bus.Attach(0x240, 0x200, &other);
        EXPECT_TRUE(pc.bus.WindowOpen());
        EXPECT_TRUE(pc.CardAnswers(0x240));
        EXPECT_EQ(pc.bus.Read8(0x260), 0x60);
        pc.bus.Detach(&pc.card);
        EXPECT_FALSE(pc.bus.WindowOpen());
        EXPECT_EQ(pc.bus.Read8(0x343), 0x43) << "the card's ports are the other device's now";
    }
    {
        Pc pc(0xFFF0);  // a card reaching past the last port
        pc.card.Attach(pc.bus);
        EXPECT_FALSE(pc.bus.WindowOpen());
        pc.bus.Write8(0xFFF0, 0);  // mix control: the card still answers what it has
        EXPECT_EQ(pc.bus.Read8(0xFFF0), 0xFF);
    }
}

TEST(IoBusWindow, ATracedBusRecordsTheCardsAccessesAndStillReachesIt) {
    Pc pc(0x220);
    pc.card.Attach(pc.bus);
    std::vector<machine::PortAccess> trace;
    pc.bus.trace = &trace;
    EXPECT_FALSE(pc.bus.WindowOpen());
    EXPECT_TRUE(pc.CardAnswers(0x220));
    pc.bus.Write16(0x324, 0x1234);
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[0].kind, machine::PortAccess::WRITE8);
    EXPECT_EQ(trace[0].port, 0x323);
    EXPECT_EQ(trace[1].kind, machine::PortAccess::READ8);
    EXPECT_EQ(trace[1].value, 0x47);
    EXPECT_EQ(trace[4].kind, machine::PortAccess::WRITE16);
    EXPECT_EQ(trace[4].value, 0x1234);
    pc.bus.trace = nullptr;
    EXPECT_TRUE(pc.bus.WindowOpen());
    EXPECT_TRUE(pc.CardAnswers(0x220));
    EXPECT_EQ(trace.size(), 5u) << "no longer traced";
}

}  // namespace
