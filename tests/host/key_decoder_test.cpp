/*
 * Checks how bytes from a terminal become the key codes a DOS program reads, where a key without a
 * character arrives as 0 and then a second code. The hard part is Esc, which may be a key, the
 * start of a sequence or the mark of an Alt key, depending on what follows and when. The table
 * feeds each input in one read through Decode; the later tests call Feed and Idle themselves with
 * made-up times in milliseconds, so none waits for a real clock. Keys collect in a vector that
 * Show turns into text for comparison.
 */
#include "host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

using Keys = std::vector<machine::KeyPress>;

// The span only points into the string. A temporary lives until the end of the full expression, so
// passing the result straight to Feed works, but keeping it in a variable would leave it dangling.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Codes with a "^" before those read with Ctrl held, e.g. "0 72" or "^27".
std::string Show(const Keys& keys) {
    std::string out;
    for (const machine::KeyPress& key : keys) {
        if (!out.empty()) out += ' ';
        if (key.ctrl) out += '^';
        out += std::to_string(key.code);
    }
    return out;
}

// Feeds `input` in one read and lets the Esc timeout pass.
std::string Decode(const std::string& input) {
    KeyDecoder decoder;
    Keys keys;
    decoder.Feed(Bytes(input), 0, keys);
    // Feed alone holds back a lone Esc, as more bytes could follow. This call brings it out as 27
    // and drops a sequence that was never finished.
    decoder.Idle(KeyDecoder::ESC_TIMEOUT_MS, keys);
    return Show(keys);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct Case {
    const char* name;
    std::string input;
    const char* keys;
};

class Sequences : public testing::TestWithParam<Case> {};

TEST_P(Sequences, DecodeToDosCodes) {
    EXPECT_EQ(Decode(GetParam().input), GetParam().keys);
}

// A modifier parameter is one plus a bit mask of Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl and marks
// both codes, 2 is Shift and changes nothing, and 3 and 7 contain Alt and give no key. Unknown
// sequences are swallowed whole so that their tail isn't read as typing: after Esc O only z goes,
// and x is a key. A control byte breaks off a sequence and still counts itself, as in ^3.
INSTANTIATE_TEST_SUITE_P(
    KeyDecoder, Sequences,
    testing::Values(
        Case{"Up", "\x1B[A", "0 72"}, Case{"Down", "\x1B[B", "0 80"},
        Case{"Right", "\x1B[C", "0 77"}, Case{"Left", "\x1B[D", "0 75"},
        Case{"UpApplicationMode", "\x1BOA", "0 72"}, Case{"LeftApplicationMode", "\x1BOD", "0 75"},
        Case{"PageUp", "\x1B[5~", "0 73"}, Case{"PageDown", "\x1B[6~", "0 81"},
        Case{"Delete", "\x1B[3~", "0 83"}, Case{"Insert", "\x1B[2~", "0 82"},
        Case{"HomeTilde", "\x1B[1~", "0 71"}, Case{"HomeLetter", "\x1B[H", "0 71"},
        Case{"EndRxvt", "\x1B[8~", "0 79"}, Case{"F1", "\x1BOP", "0 59"},
        Case{"F5", "\x1B[15~", "0 63"}, Case{"F12", "\x1B[24~", "0 134"},
        // The numbers skip 16 after F5 and 22 after F10; 11 to 14 are F1 to F4 on some terminals.
        Case{"F1Tilde", "\x1B[11~", "0 59"}, Case{"F4Tilde", "\x1B[14~", "0 62"},
        Case{"F6", "\x1B[17~", "0 64"}, Case{"F7", "\x1B[18~", "0 65"},
        Case{"F8", "\x1B[19~", "0 66"}, Case{"F9", "\x1B[20~", "0 67"},
        Case{"F10", "\x1B[21~", "0 68"}, Case{"F11", "\x1B[23~", "0 133"},
        Case{"Csi16IsNoKey", "\x1B[16~", ""}, Case{"Csi22IsNoKey", "\x1B[22~", ""},
        Case{"CtrlUp", "\x1B[1;5A", "^0 ^72"}, Case{"ShiftUpIsNoCtrl", "\x1B[1;2A", "0 72"},
        Case{"CtrlPageDown", "\x1B[6;5~", "^0 ^81"}, Case{"LoneEsc", "\x1B", "27"},
        // Esc with more bytes in the same read is an Alt key, which is no DOS key here.
        Case{"AltEsc", "\x1B\x1B", ""}, Case{"AltLetter", "\x1Bs", ""},
        Case{"AltXThenLetter", "\x1Bxs", "115"}, Case{"AltCtrlC", "\x1B\x03", ""},
        Case{"AltUpAsEscEsc", "\x1B\x1B[A", ""}, Case{"AltUpApplicationMode", "\x1B\x1BOA", ""},
        Case{"AltThenArrow", "\x1Bx\x1B[A", "0 72"}, Case{"AltUpModifier", "\x1B[1;3A", ""},
        Case{"CtrlAltPageUp", "\x1B[5;7~", ""}, Case{"AltLetterCsiU", "\x1B[120;3u", ""},
        Case{"UnfinishedSequence", "\x1B[1;", ""}, Case{"UnfinishedSs3", "\x1BO", ""},
        Case{"UnknownSs3", "\x1BOzx", "120"},
        Case{"CtrlEscModifyOtherKeys", "\x1B[27;5;27~", "^27"},
        Case{"CtrlEscCsiU", "\x1B[27;5u", "^27"}, Case{"PlainEscCsiU", "\x1B[27u", "27"},
        Case{"CtrlBackslashStandsInForCtrlEsc", "\x1C", "^27"}, Case{"CtrlCIsAByte", "\x03", "^3"},
        Case{"Letters", "sS+- ", "115 83 43 45 32"}, Case{"Enter", "\r", "13"},
        Case{"BackspaceDel", "\x7F", "8"}, Case{"UnknownSequenceSwallowed", "\x1B[?25hx", "120"},
        Case{"FocusEventSwallowed", "\x1B[Ix", "120"},
        Case{"Utf8Dropped",
             "\xC3\x9F"
             "a",
             "97"},
        Case{"ArrowsBackToBack", "\x1B[A\x1B[B\x1B[6~", "0 72 0 80 0 81"},
        Case{"BrokenSequenceThenKey", "\x1B[1\x03", "^3"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
    KeyDecoder decoder;
    Keys keys;
    decoder.Feed(Bytes("\x1B"), 100, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.Pending());
    // The wait runs from the time given to Feed, here 100. One millisecond before the limit the
    // Esc is still held; at the limit itself it comes out.
    decoder.Idle(100 + KeyDecoder::ESC_TIMEOUT_MS - 1, keys);
    EXPECT_TRUE(keys.empty());
    decoder.Idle(100 + KeyDecoder::ESC_TIMEOUT_MS, keys);
    EXPECT_EQ(Show(keys), "27");
    EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, SequenceSplitOverTwoReadsIsOneKey) {
    // Cuts the four bytes after the Esc, after the bracket and after the digit. The times 5 and 10
    // must stay below the timeout, or the first cut would yield a plain Esc.
    for (size_t split = 1; split < 4; ++split) {
        const std::string sequence = "\x1B[5~";
        KeyDecoder decoder;
        Keys keys;
        decoder.Feed(Bytes(sequence.substr(0, split)), 0, keys);
        decoder.Idle(5, keys);
        decoder.Feed(Bytes(sequence.substr(split)), 10, keys);
        EXPECT_EQ(Show(keys), "0 73") << "split after " << split;
    }
}

TEST(KeyDecoder, EscFollowedLateByBracketIsEscAndBracket) {
    KeyDecoder decoder;
    Keys keys;
    decoder.Feed(Bytes("\x1B"), 0, keys);
    // No Idle comes between the reads, so Feed itself has to notice that the held Esc is too old.
    // Otherwise these two bytes would complete it to the Up key.
    decoder.Feed(Bytes("[A"), KeyDecoder::ESC_TIMEOUT_MS + 10, keys);
    EXPECT_EQ(Show(keys), "27 91 65");
}

// What follows an Esc in a later read counts by when it came: within the timeout it makes an Alt
// key (no key), after it the Esc has been read and the byte is a key of its own.
TEST(KeyDecoder, ByteAfterEscCountsByItsTime) {
    struct Timing {
        int64_t letterMs;
        const char* keys;
    };
    for (const Timing& timing : {Timing{1, ""}, Timing{KeyDecoder::ESC_TIMEOUT_MS - 1, ""},
                                 Timing{KeyDecoder::ESC_TIMEOUT_MS, "27 120"}}) {
        KeyDecoder decoder;
        Keys keys;
        decoder.Feed(Bytes("\x1B"), 0, keys);
        decoder.Feed(Bytes("x"), timing.letterMs, keys);
        // Would bring out an Esc that was still held, so an empty result proves that the letter
        // used it up.
        decoder.Idle(timing.letterMs + KeyDecoder::ESC_TIMEOUT_MS, keys);
        EXPECT_EQ(Show(keys), timing.keys) << "x after " << timing.letterMs << " ms";
    }
}

TEST(KeyDecoder, OverlongSequenceIsDropped) {
    // None of the 40 digits nor the closing ~ may leak out as keys, and the decoder must be ready
    // again for the "a", which is 97.
    EXPECT_EQ(Decode("\x1B[" + std::string(40, '1') + "~a"), "97");
}

}  // namespace
}  // namespace host
