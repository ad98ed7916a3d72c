// Register access through the ports: read-back, the data latch, sound memory and its fitted
// size, the active voices and output rate, and reset.
#include <gtest/gtest.h>

#include "machine/gf1_test_card.h"

namespace gf1test {
namespace {

TEST(Gf1Registers, VoiceRegistersReadBackAtTheirReadNumbers) {
    TestCard card;
    card.Start();
    struct Case {
        uint8_t reg;
        bool wide;
        uint16_t written;
        uint16_t read;
    };
    const Case cases[] = {
        {reg::REG_VOICE_CONTROL, false, 0x1B, 0x1B},
        {reg::REG_FREQUENCY, true, 0x1235, 0x1234},  // bit 0 is not part of fc
        {reg::REG_START_HIGH, true, 0xFFFF, 0x1FFF},
        {reg::REG_START_LOW, true, 0xFFFF, 0xFFE0},  // a 4-bit fraction only
        {reg::REG_END_HIGH, true, 0x0123, 0x0123},
        {reg::REG_END_LOW, true, 0x8A5F, 0x8A40},
        {reg::REG_RAMP_RATE, false, 0x3F, 0x3F},
        {reg::REG_RAMP_START, false, 0x04, 0x04},
        {reg::REG_RAMP_END, false, 0xFC, 0xFC},
        {reg::REG_CURRENT_VOLUME, true, 0xEC0F, 0xEC00},  // bits 3..0 ignored
        {reg::REG_CURRENT_HIGH, true, 0xE456, 0x0456},
        {reg::REG_CURRENT_LOW, true, 0x81FF, 0x81FF},  // all 9 fraction bits
        {reg::REG_PAN, false, 0xF9, 0x09},
        {reg::REG_RAMP_CONTROL, false, 0x43, 0x43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.reg});
        card.SelectVoice(5);
        if (c.wide) {
            card.Write16(c.reg, c.written);
            EXPECT_EQ(card.Read16(c.reg + reg::READ_OFFSET), c.read);
        } else {
            card.Write8(c.reg, static_cast<uint8_t>(c.written));
            EXPECT_EQ(card.Read8(c.reg + reg::READ_OFFSET), c.read);
        }
        card.SelectVoice(6);  // another voice keeps its own
        if (c.wide) {
            EXPECT_NE(card.Read16(c.reg + reg::READ_OFFSET), c.read);
        } else {
            EXPECT_NE(card.Read8(c.reg + reg::READ_OFFSET), c.read);
        }
    }
}

TEST(Gf1Registers, ByteWritesToTheDataPortsExecuteAtTheHighByte) {
    TestCard card;
    card.Out8(reg::PORT_REGISTER_SELECT, reg::REG_FREQUENCY);
    card.Out8(reg::PORT_DATA_LOW, 0x34);  // latched only
    EXPECT_EQ(card.Read16(reg::REG_FREQUENCY + reg::READ_OFFSET), 0);
    card.Out8(reg::PORT_REGISTER_SELECT, reg::REG_FREQUENCY);
    card.Out8(reg::PORT_DATA_LOW, 0x34);
    card.Out8(reg::PORT_DATA_HIGH, 0x12);  // executes with both bytes
    EXPECT_EQ(card.Read16(reg::REG_FREQUENCY + reg::READ_OFFSET), 0x1234);
    EXPECT_EQ(card.Read8(reg::REG_FREQUENCY + reg::READ_OFFSET), 0x12);
    card.Out8(reg::PORT_REGISTER_SELECT, reg::REG_FREQUENCY + reg::READ_OFFSET);
    EXPECT_EQ(card.In8(reg::PORT_DATA_LOW), 0x34);
}

// Only the latch's low byte outlives an access: a high byte executes over the last low byte
// written since the select (a word's too), and a select clears it.
TEST(Gf1Registers, AHighByteExecutesOverTheLastLowByteSinceTheSelect) {
    struct Case {
        const char* what;
        bool word;         // the register written first as a word through the 16-bit port
        int low;           // else a low byte latched after the select (-1: none)
        bool reselect;     // the register selected again before the high bytes
        uint8_t highs[2];  // high bytes written one after the other (0 ends)
        uint16_t expected;
    };
    const Case cases[] = {
        {"a word, then a high byte", true, -1, false, {0x12, 0}, 0x12CD},
        {"a low byte, then two high bytes", false, 0x34, false, {0x56, 0x78}, 0x7834},
        {"a low byte, a select, a high byte", false, 0x34, true, {0x9A, 0}, 0x9A00},
        {"a word, a select, a high byte", true, -1, true, {0x9A, 0}, 0x9A00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCard card;
        card.Start();
        card.SelectVoice(3);
        if (c.word) {
            card.Write16(reg::REG_CURRENT_LOW, 0xABCD);
        } else {
            card.Out8(reg::PORT_REGISTER_SELECT, reg::REG_CURRENT_LOW);
            if (c.low >= 0) card.Out8(reg::PORT_DATA_LOW, static_cast<uint8_t>(c.low));
        }
        if (c.reselect) card.Out8(reg::PORT_REGISTER_SELECT, reg::REG_CURRENT_LOW);
        for (uint8_t high : c.highs) {
            if (high != 0) card.Out8(reg::PORT_DATA_HIGH, high);
        }
        EXPECT_EQ(card.Read16(reg::REG_CURRENT_LOW + reg::READ_OFFSET), c.expected);
    }
}

// The sound-memory address's high register takes bits 3..0 of the high byte, whatever the latch
// holds, through either data port.
TEST(Gf1Registers, TheAddressHighRegisterTakesTheHighBytesLowBits) {
    TestCard card;
    card.Write16(reg::REG_DRAM_ADDRESS_LOW, 0x1234);
    card.Out8(reg::PORT_REGISTER_SELECT, reg::REG_DRAM_ADDRESS_HIGH);
    card.Out8(reg::PORT_DATA_LOW, 0xFF);  // latched, and no part of the address
    card.Out8(reg::PORT_DATA_HIGH, 0xF1);
    card.Out8(reg::PORT_DRAM_DATA, 0x5A);
    EXPECT_EQ(card.Read8(reg::REG_DRAM_ADDRESS_HIGH), 0x01);
    EXPECT_EQ(card.Peek(0x11234), 0x5A);
    card.Write16(reg::REG_DRAM_ADDRESS_HIGH, 0xF2FF);
    EXPECT_EQ(card.Read8(reg::REG_DRAM_ADDRESS_HIGH), 0x02);
    card.Out8(reg::PORT_DRAM_DATA, 0xA5);
    EXPECT_EQ(card.Peek(0x21234), 0xA5);
}

TEST(Gf1Registers, GlobalRegistersReadBack) {
    TestCard card;
    card.Start();
    card.Write8(reg::REG_DMA_CONTROL, 0x00);
    card.Write8(reg::REG_SAMPLING_CONTROL, 0x21);
    card.Write8(reg::REG_TIMER_CONTROL, 0x04);
    EXPECT_EQ(card.Read8(reg::REG_DMA_CONTROL), 0x00);
    EXPECT_EQ(card.Read8(reg::REG_SAMPLING_CONTROL), 0x21);
    EXPECT_EQ(card.Read8(reg::REG_TIMER_CONTROL), 0x04);
    EXPECT_EQ(card.Read8(reg::REG_RESET), 0x07);
    EXPECT_EQ(card.Read8(reg::REG_IRQ_SOURCE) & 0xC0, 0xC0);  // no voice IRQ pending
    EXPECT_EQ(card.In8(reg::PORT_IRQ_STATUS), 0);
    EXPECT_EQ(card.In8(reg::PORT_MIX_CONTROL), 0xFF);  // a read there only passes time
}

TEST(Gf1Registers, ActiveVoicesSetTheOutputRate) {
    TestCard card;
    const uint32_t table[] = {44100, 41160, 38587, 36317, 34300, 32494, 30870, 29400, 28063, 26843,
                              25725, 24696, 23746, 22866, 22050, 21289, 20580, 19916, 19293};
    for (uint32_t n = 14; n <= 32; ++n) {
        card.Write8(reg::REG_ACTIVE_VOICES, static_cast<uint8_t>((n - 1) | 0xC0));
        EXPECT_EQ(card.gf1.OutputRate(), table[n - 14]) << n;
        EXPECT_EQ(card.Read8(reg::REG_ACTIVE_VOICES + reg::READ_OFFSET), (n - 1) | 0xC0);
    }
    card.Write8(reg::REG_ACTIVE_VOICES, 0xC0 | 3);  // 4 voices: held at 14
    EXPECT_EQ(card.gf1.OutputRate(), 44100u);
    EXPECT_EQ(card.Read8(reg::REG_ACTIVE_VOICES + reg::READ_OFFSET), 0xC0 | 13);
}

TEST(Gf1SoundMemory, PeekAndPokeWithoutAutoIncrement) {
    TestCard card;
    card.Poke(0x12345, 0xAA);
    card.Poke(0x12346, 0x55);
    EXPECT_EQ(card.Peek(0x12345), 0xAA);
    EXPECT_EQ(card.In8(reg::PORT_DRAM_DATA), 0xAA);  // the address stays where it was
    EXPECT_EQ(card.Peek(0x12346), 0x55);
    // 44h takes its low nibble only.
    card.Write16(reg::REG_DRAM_ADDRESS_LOW, 0x2345);
    card.Write8(reg::REG_DRAM_ADDRESS_HIGH, 0xF1);
    EXPECT_EQ(card.In8(reg::PORT_DRAM_DATA), 0xAA);
}

TEST(Gf1SoundMemory, OnlyTheFittedMemoryAnswersSoTheDriversProbeFindsItsSize) {
    for (const uint32_t kilobytes : {256u, 512u, 768u, 1024u}) {
        SCOPED_TRACE(kilobytes);
        TestCard card({.dramKilobytes = kilobytes});
        const uint32_t top = kilobytes * 1024;
        card.Poke(top - 1, 0x5A);
        EXPECT_EQ(card.Peek(top - 1), 0x5A);
        if (top < hw::gf1::DRAM_MAX_BYTES) {
            card.Poke(0, 0x11);
            card.Poke(top, 0x5A);
            EXPECT_EQ(card.Peek(top), 0);   // lost
            EXPECT_EQ(card.Peek(0), 0x11);  // not folded onto a lower bank
        }
        // The driver's probe: test bytes at the start of each bank until one fails.
        uint32_t found = 256;
        for (const uint32_t bank : {0x40000u, 0x80000u, 0xC0000u}) {
            card.Poke(bank, 0xAA);
            card.Poke(bank + 1, 0x55);
            if (card.Peek(bank) != 0xAA || card.Peek(bank + 1) != 0x55) break;
            found += 256;
        }
        EXPECT_EQ(found, kilobytes);
    }
}

TEST(Gf1Reset, HoldingInResetStopsEveryVoiceAndLeavingItIsNoted) {
    TestCard card;
    int entered = 0;
    card.gf1.onEnterReset = [&] {
        ++entered;
        EXPECT_FALSE(card.gf1.InReset());  // before anything changes
    };
    EXPECT_TRUE(card.gf1.InReset());  // the card comes up held in reset
    card.Write8(reg::REG_RESET, 0x00);
    EXPECT_EQ(entered, 0);
    card.AdvanceTo(5000);
    card.Start();
    EXPECT_EQ(card.gf1.RunningSince(), 5000);
    EXPECT_FALSE(card.gf1.InReset());
    card.Poke(0x100, 0x40);
    card.Play({.voice = 2, .mode = reg::VOICE_LOOP, .fc = 0, .position = 0x100, .end = 0x101});
    EXPECT_NE(TestCard::Left(card.Render(1))[0], 0);

    card.Write8(reg::REG_RESET, 0x00);
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(card.gf1.InReset());
    card.SelectVoice(2);
    EXPECT_EQ(card.Read8(reg::REG_VOICE_CONTROL + reg::READ_OFFSET) & 0x03, 0x03);
    EXPECT_EQ(card.Read8(reg::REG_RAMP_CONTROL + reg::READ_OFFSET) & 0x03, 0x03);
    EXPECT_EQ(TestCard::Left(card.Render(4)), std::vector<int16_t>(4, 0));  // frames still pass
    card.Write8(reg::REG_RESET, 0x00);
    EXPECT_EQ(entered, 1);  // already held
}

TEST(Gf1Ports, TheCardAnswersAtItsOwnBasePort) {
    TestCard card({.basePort = 0x240});
    card.Poke(0x10, 0x77);
    EXPECT_EQ(card.Peek(0x10), 0x77);
    EXPECT_EQ(card.bus.Read8(0x220 + reg::PORT_DRAM_DATA), 0xFF);  // nothing at 220h
    EXPECT_EQ(card.bus.Read8(0x240 + 0x20), 0xFF);                 // nor between 2x0 and 3x0
}

}  // namespace
}  // namespace gf1test
