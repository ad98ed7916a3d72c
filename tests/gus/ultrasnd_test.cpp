// Reading the card's description from ULTRASND.
#include "gus/ultrasnd.h"

#include <gtest/gtest.h>

namespace zirk {
namespace {

struct UltrasndCase {
    const char* text;
    bool accepted;
    uint16_t basePort;
    uint16_t gf1Irq;
};

class UltrasndParse : public testing::TestWithParam<UltrasndCase> {};

TEST_P(UltrasndParse, TakesPortAndGf1Line) {
    const UltrasndCase& c = GetParam();
    UltrasndSettings settings{};
    ASSERT_EQ(ParseUltrasnd(c.text, settings), c.accepted) << c.text;
    if (c.accepted) {
        EXPECT_EQ(settings.basePort, c.basePort);
        EXPECT_EQ(settings.gf1Irq, c.gf1Irq);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, UltrasndParse,
    testing::Values(
        UltrasndCase{"220,1,1,11,7", true, 0x220, 11}, UltrasndCase{"240,5,5,5,5", true, 0x240, 5},
        UltrasndCase{"2A0,1,1,0,7", true, 0x2A0, 0}, UltrasndCase{"260,1,1,15,7", true, 0x260, 15},
        // Text after the fifth field is ignored.
        UltrasndCase{"220,1,1,11,7,extra", true, 0x220, 11},
        UltrasndCase{"220,1,1,11,7 ", true, 0x220, 11},
        // Fewer than five fields, or one that does not convert.
        UltrasndCase{"220,1,1,11", false, 0, 0}, UltrasndCase{"220", false, 0, 0},
        UltrasndCase{"", false, 0, 0}, UltrasndCase{"GUS", false, 0, 0},
        UltrasndCase{"220;1;1;11;7", false, 0, 0}, UltrasndCase{"220,1,x,11,7", false, 0, 0},
        // A GF1 line the interrupt controllers do not have.
        UltrasndCase{"220,1,1,16,7", false, 0, 0}, UltrasndCase{"220,1,1,99,7", false, 0, 0}));

TEST(UltrasndParse, NoTextIsRefused) {
    UltrasndSettings settings{};
    EXPECT_FALSE(ParseUltrasnd(nullptr, settings));
}

}  // namespace
}  // namespace zirk
