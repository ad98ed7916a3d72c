#include "host/key_source.h"

#include <gtest/gtest.h>

#include "hw/gf1.h"
#include "machine/machine.h"

namespace host {
namespace {

constexpr machine::Nanoseconds S = machine::NS_PER_SECOND;

class LengthLimit : public testing::Test {
  protected:
    void SetReset(uint8_t value) {
        machine.bus.Write8(0x220 + hw::gf1::PORT_REGISTER_SELECT, hw::gf1::REG_RESET);
        machine.bus.Write8(0x220 + hw::gf1::PORT_DATA_HIGH, value);
    }
    // Polls at `time` and tells how many Esc keys the limit pressed.
    int EscAt(machine::Nanoseconds time) {
        machine.AdvanceTo(time);
        limit.Poll(machine.keyboard);
        int count = 0;
        while (!machine.keyboard.Empty()) {
            const machine::KeyPress key = machine.keyboard.Pop();
            EXPECT_EQ(key.code, KEY_ESC);
            ++count;
        }
        return count;
    }

    machine::Machine machine;
    MusicLengthLimit limit{nullptr, machine.clock, machine.gf1, 2 * S};
};

TEST_F(LengthLimit, PressesEscOncePerModuleAfterItsMusicLength) {
    EXPECT_EQ(EscAt(5 * S), 0);    // the chip is in reset: no music, no time counted
    SetReset(hw::gf1::RESET_RUN);  // a module starts at 5 s
    EXPECT_EQ(EscAt(6 * S), 0);
    EXPECT_EQ(EscAt(7 * S - 1), 0);
    EXPECT_EQ(EscAt(7 * S), 1);
    EXPECT_TRUE(limit.Reached());
    EXPECT_EQ(EscAt(8 * S), 0);  // once only, even if the program has not stopped yet

    SetReset(0);  // the driver stops the module
    EXPECT_EQ(EscAt(20 * S), 0);
    SetReset(hw::gf1::RESET_RUN);  // the next one starts at 20 s
    EXPECT_FALSE(limit.Reached());
    EXPECT_EQ(EscAt(21 * S), 0);
    EXPECT_EQ(EscAt(22 * S), 1);
}

TEST_F(LengthLimit, OtherKeysStillComeFromTheInnerSource) {
    struct OneKey : machine::KeySource {
        void Poll(machine::Keyboard& keyboard) override {
            if (!given) keyboard.Push({'s'});
            given = true;
        }
        bool given = false;
    } inner;
    MusicLengthLimit wrapped(&inner, machine.clock, machine.gf1, 2 * S);
    wrapped.Poll(machine.keyboard);
    ASSERT_FALSE(machine.keyboard.Empty());
    EXPECT_EQ(machine.keyboard.Pop().code, 's');
}

}  // namespace
}  // namespace host
