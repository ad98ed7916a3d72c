// Every row of the effect table, for both file formats.
#include <gtest/gtest.h>

#include "module/effect_mapping.h"
#include "module/effect_names.h"

namespace zirk {
namespace {

// Runs MapModEffect and MapS3mCommand on a command number and parameter and compares both halves
// of the result, the effect code and the stored parameter. Two parameterized suites take their
// rows from tables, which favour the values on either side of each split. Two plain loops then try
// the whole input range for codes that the format must not produce, which a table of chosen rows
// can't show. Both tables share one row type, so the number is 0 to 15 for a MOD and a byte with A
// as 1 for an S3M.
struct EffectCase {
    uint8_t number;  // MOD effect digit or S3M command byte
    uint8_t param;
    uint8_t effect;
    uint8_t storedParam;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing row. The
// int casts matter because a uint8_t would be written as a character. The number comes out in
// decimal, since hex is switched on after it.
void PrintTo(const EffectCase& c, std::ostream* os) {
    *os << "effect " << int(c.number) << " param 0x" << std::hex << int(c.param);
}

class ModEffects : public testing::TestWithParam<EffectCase> {};

TEST_P(ModEffects, MapToEffectCode) {
    const EffectCase& c = GetParam();
    // The parentheses around the braced value keep the macro from splitting it at the comma.
    EXPECT_EQ(MapModEffect(c.number, c.param), (MappedEffect{c.effect, c.storedParam}));
}

// Effect 0 is an arpeggio only with a nonzero parameter. E is split by the high digit of its
// parameter and stores the low one, so E5A gives FX_SET_FINETUNE with 10. F changes meaning at
// 20h: 1Fh is still FX_SET_TEMPO, 20h is FX_SET_BPM.
INSTANTIATE_TEST_SUITE_P(
    EveryMappedForm, ModEffects,
    testing::Values(
        EffectCase{0x0, 0x00, FX_NONE, 0}, EffectCase{0x0, 0x01, FX_ARPEGGIO, 0x01},
        EffectCase{0x0, 0x37, FX_ARPEGGIO, 0x37}, EffectCase{0x1, 0x12, FX_SLIDE_UP, 0x12},
        EffectCase{0x2, 0x34, FX_SLIDE_DOWN, 0x34}, EffectCase{0x3, 0x56, FX_SLIDE_TO_NOTE, 0x56},
        EffectCase{0x4, 0x78, FX_VIBRATO, 0x78}, EffectCase{0x5, 0x9A, FX_SLIDE_NOTE_VOLUME, 0x9A},
        EffectCase{0x6, 0xBC, FX_VIBRATO_VOLUME, 0xBC}, EffectCase{0x7, 0xDE, FX_TREMOLO, 0xDE},
        EffectCase{0x8, 0x80, FX_BLANK_9, 0x80}, EffectCase{0x9, 0x10, FX_SAMPLE_OFFSET, 0x10},
        EffectCase{0xA, 0x0F, FX_VOLUME_SLIDE, 0x0F}, EffectCase{0xB, 0x03, FX_POSITION_JUMP, 0x03},
        EffectCase{0xC, 0x40, FX_SET_VOLUME, 0x40}, EffectCase{0xD, 0x10, FX_PATTERN_BREAK, 0x10},
        EffectCase{0xE, 0x01, FX_SET_FILTER, 1}, EffectCase{0xE, 0x13, FX_FINE_SLIDE_UP, 3},
        EffectCase{0xE, 0x24, FX_FINE_SLIDE_DOWN, 4}, EffectCase{0xE, 0x31, FX_GLISSANDO, 1},
        EffectCase{0xE, 0x42, FX_VIBRATO_WAVEFORM, 2}, EffectCase{0xE, 0x5A, FX_SET_FINETUNE, 10},
        EffectCase{0xE, 0x63, FX_PATTERN_LOOP, 3}, EffectCase{0xE, 0x71, FX_TREMOLO_WAVEFORM, 1},
        EffectCase{0xE, 0x85, FX_BLANK_25, 5}, EffectCase{0xE, 0x93, FX_RETRIG, 3},
        EffectCase{0xE, 0xA2, FX_FINE_VOLUME_UP, 2}, EffectCase{0xE, 0xB4, FX_FINE_VOLUME_DOWN, 4},
        EffectCase{0xE, 0xC3, FX_NOTE_CUT, 3}, EffectCase{0xE, 0xD2, FX_NOTE_DELAY, 2},
        EffectCase{0xE, 0xE1, FX_PATTERN_DELAY, 1}, EffectCase{0xE, 0xF7, FX_INVERT_LOOP, 7},
        EffectCase{0xF, 0x00, FX_SET_TEMPO, 0x00}, EffectCase{0xF, 0x1F, FX_SET_TEMPO, 0x1F},
        EffectCase{0xF, 0x20, FX_SET_BPM, 0x20}, EffectCase{0xF, 0xFF, FX_SET_BPM, 0xFF}));

// Tries all 16 * 256 = 4096 pairs. The second check is a bound rather than a list, so a code
// numbered from FX_KEEP_EFFECT up fails here as soon as a MOD effect maps to it.
TEST(ModEffects, NeverProduceTheUnusedBlankOrS3mOnlyCodes) {
    for (int e = 0; e < 16; ++e) {
        // The counters are int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int p = 0; p < 256; ++p) {
            const MappedEffect m = MapModEffect(static_cast<uint8_t>(e), static_cast<uint8_t>(p));
            ASSERT_NE(m.effect, FX_BLANK_15);
            ASSERT_LT(m.effect, FX_KEEP_EFFECT);
        }
    }
}

// Takes capital letters only: 'A' gives 1, 'D' gives 4 and 'Z' gives 26. Bytes that belong to no
// letter, such as 0, 27 and 255, are written as plain numbers in the table.
constexpr uint8_t S3m(char letter) {
    return static_cast<uint8_t>(letter - 'A' + 1);
}

class S3mCommands : public testing::TestWithParam<EffectCase> {};

// The parameter is compared even where the effect is FX_NONE: M12 must still store 12h, and S55
// must store the digit 5.
TEST_P(S3mCommands, MapToEffectCode) {
    const EffectCase& c = GetParam();
    EXPECT_EQ(MapS3mCommand(c.number, c.param), (MappedEffect{c.effect, c.storedParam}));
}

// E and F have three ranges: up to E0h a plain slide with the whole parameter, E1h to F0h extra
// fine, and F1h up fine, the last two storing the low digit, so F0h gives extra fine 0. S is split
// by its high digit, and S2x stores (x + 8) modulo 16: 3 becomes 11 and Ah becomes 2. T sets the
// BPM from 15h up, while 14h gives FX_NONE. Byte 255 maps as W does.
INSTANTIATE_TEST_SUITE_P(
    EveryMappedForm, S3mCommands,
    testing::Values(
        EffectCase{S3m('A'), 0x06, FX_SET_TEMPO, 0x06},
        EffectCase{S3m('B'), 0x02, FX_POSITION_JUMP, 0x02},
        EffectCase{S3m('C'), 0x10, FX_PATTERN_BREAK, 0x10},
        // D: fine down above F0, fine up with low digit F, a plain slide otherwise.
        EffectCase{S3m('D'), 0x0F, FX_FINE_VOLUME_UP, 0},
        EffectCase{S3m('D'), 0x1F, FX_FINE_VOLUME_UP, 1},
        EffectCase{S3m('D'), 0xEF, FX_FINE_VOLUME_UP, 0xE},
        EffectCase{S3m('D'), 0xF0, FX_VOLUME_SLIDE, 0xF0},
        EffectCase{S3m('D'), 0xF1, FX_FINE_VOLUME_DOWN, 1},
        EffectCase{S3m('D'), 0xFF, FX_FINE_VOLUME_DOWN, 15},
        EffectCase{S3m('D'), 0x37, FX_VOLUME_SLIDE, 0x37},
        EffectCase{S3m('D'), 0x00, FX_VOLUME_SLIDE, 0x00},
        EffectCase{S3m('E'), 0x00, FX_SLIDE_DOWN, 0x00},
        EffectCase{S3m('E'), 0xE0, FX_SLIDE_DOWN, 0xE0},
        EffectCase{S3m('E'), 0xE1, FX_EXTRA_FINE_SLIDE_DOWN, 1},
        EffectCase{S3m('E'), 0xF0, FX_EXTRA_FINE_SLIDE_DOWN, 0},
        EffectCase{S3m('E'), 0xF1, FX_FINE_SLIDE_DOWN, 1},
        EffectCase{S3m('E'), 0xFF, FX_FINE_SLIDE_DOWN, 15},
        EffectCase{S3m('F'), 0x20, FX_SLIDE_UP, 0x20},
        EffectCase{S3m('F'), 0xE0, FX_SLIDE_UP, 0xE0},
        EffectCase{S3m('F'), 0xE5, FX_EXTRA_FINE_SLIDE_UP, 5},
        EffectCase{S3m('F'), 0xF0, FX_EXTRA_FINE_SLIDE_UP, 0},
        EffectCase{S3m('F'), 0xF2, FX_FINE_SLIDE_UP, 2},
        EffectCase{S3m('G'), 0x08, FX_SLIDE_TO_NOTE, 0x08},
        EffectCase{S3m('H'), 0x44, FX_VIBRATO, 0x44}, EffectCase{S3m('I'), 0x31, FX_TREMOR, 0x31},
        EffectCase{S3m('J'), 0x37, FX_ARPEGGIO, 0x37},
        EffectCase{S3m('K'), 0x05, FX_VIBRATO_VOLUME, 0x05},
        EffectCase{S3m('L'), 0x50, FX_SLIDE_NOTE_VOLUME, 0x50},
        EffectCase{S3m('M'), 0x12, FX_NONE, 0x12}, EffectCase{S3m('N'), 0x12, FX_NONE, 0x12},
        EffectCase{S3m('O'), 0x20, FX_S3M_SAMPLE_OFFSET, 0x20},
        EffectCase{S3m('P'), 0x12, FX_NONE, 0x12},
        EffectCase{S3m('Q'), 0x13, FX_RETRIG_VOLUME, 0x13},
        EffectCase{S3m('R'), 0x24, FX_TREMOLO, 0x24}, EffectCase{S3m('S'), 0x01, FX_SET_FILTER, 1},
        EffectCase{S3m('S'), 0x11, FX_GLISSANDO, 1},
        // S2x lands on the finetune table's scale: 8 is the plain pitch.
        EffectCase{S3m('S'), 0x23, FX_SET_FINETUNE, 11},
        EffectCase{S3m('S'), 0x2A, FX_SET_FINETUNE, 2},
        EffectCase{S3m('S'), 0x28, FX_SET_FINETUNE, 0},
        EffectCase{S3m('S'), 0x20, FX_SET_FINETUNE, 8},
        EffectCase{S3m('S'), 0x27, FX_SET_FINETUNE, 15},
        EffectCase{S3m('S'), 0x32, FX_VIBRATO_WAVEFORM, 2},
        EffectCase{S3m('S'), 0x43, FX_TREMOLO_WAVEFORM, 3}, EffectCase{S3m('S'), 0x55, FX_NONE, 5},
        EffectCase{S3m('S'), 0x61, FX_NONE, 1}, EffectCase{S3m('S'), 0x72, FX_NONE, 2},
        EffectCase{S3m('S'), 0x8C, FX_SET_CHANNEL_PAN, 0xC}, EffectCase{S3m('S'), 0x93, FX_NONE, 3},
        EffectCase{S3m('S'), 0xA5, FX_NONE, 5}, EffectCase{S3m('S'), 0xB3, FX_PATTERN_LOOP, 3},
        EffectCase{S3m('S'), 0xC2, FX_NOTE_CUT, 2}, EffectCase{S3m('S'), 0xD1, FX_NOTE_DELAY, 1},
        EffectCase{S3m('S'), 0xE4, FX_PATTERN_DELAY, 4}, EffectCase{S3m('S'), 0xF7, FX_NONE, 7},
        EffectCase{S3m('T'), 0x00, FX_NONE, 0x00}, EffectCase{S3m('T'), 0x14, FX_NONE, 0x14},
        EffectCase{S3m('T'), 0x15, FX_SET_BPM, 0x15}, EffectCase{S3m('T'), 0xFF, FX_SET_BPM, 0xFF},
        EffectCase{S3m('U'), 0x42, FX_FINE_VIBRATO, 0x42},
        EffectCase{S3m('V'), 0x30, FX_SET_GLOBAL_VOLUME, 0x30},
        EffectCase{S3m('W'), 0x21, FX_KEEP_EFFECT, 0x21},
        EffectCase{255, 0x21, FX_KEEP_EFFECT, 0x21}, EffectCase{S3m('X'), 0x40, FX_NONE, 0x40},
        EffectCase{S3m('Y'), 0x40, FX_NONE, 0x40}, EffectCase{S3m('Z'), 0x40, FX_NONE, 0x40},
        EffectCase{0, 0x40, FX_NONE, 0x40}, EffectCase{27, 0x40, FX_NONE, 0x40},
        EffectCase{254, 0x40, FX_NONE, 0x40}));

// All 65536 pairs are tried, so bytes that are no letter must also give a code inside the enum.
TEST(S3mCommands, NeverProduceTheModOnlyCodes) {
    for (int command = 0; command < 256; ++command) {
        for (int p = 0; p < 256; ++p) {
            const uint8_t e =
                MapS3mCommand(static_cast<uint8_t>(command), static_cast<uint8_t>(p)).effect;
            ASSERT_LT(e, EFFECT_CODE_COUNT);
            // Some of these have an S3M counterpart that must be used instead: O gives
            // FX_S3M_SAMPLE_OFFSET, not FX_SAMPLE_OFFSET, and Q gives FX_RETRIG_VOLUME, not
            // FX_RETRIG.
            for (EffectCode modOnly : {FX_BLANK_9, FX_SAMPLE_OFFSET, FX_SET_VOLUME, FX_BLANK_15,
                                       FX_BLANK_25, FX_RETRIG, FX_INVERT_LOOP}) {
                ASSERT_NE(e, modOnly) << command << " " << p;
            }
        }
    }
}

}  // namespace
}  // namespace zirk
