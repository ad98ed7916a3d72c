/*
 * Turns descriptions of songs into the bytes of MOD and S3M files. Cells made from note names and
 * effects fill patterns, and each builder lays out its header first, then writes patterns and
 * sample data behind it. Offsets found on the way go into an optional layout, so a caller can
 * locate a block in the result. Override fields replace a derived value when they are not
 * negative, which allows files whose fields contradict their contents. A description that breaks
 * one of the builders' checks ends the process with a message.
 */
#include "module_builder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zirk::testkit {
namespace {

// Ends the whole process and does not return, so callers need no error result and a function such
// as HexDigit may finish with it in place of a return.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "module_builder: %s\n", message.c_str());
    std::abort();
}

// Indexed by octave * 12 + semitone, the number ParseNote returns: C-2 is 24, which gives 428.
constexpr std::array<uint16_t, 60> modPeriods = {
    1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907,  // octave 0
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,  // octave 1
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,  // octave 2
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,  // octave 3
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56,   // octave 4
};

// MOD words are stored high byte first, S3M words low byte first. These helpers overwrite bytes
// that must already exist, so the buffer has to be resized before they are called; higher bits of
// the value are dropped.
void PutBe16(std::vector<uint8_t>& out, size_t at, unsigned value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}
void PutLe16(std::vector<uint8_t>& out, size_t at, unsigned value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
// Text longer than the field is cut at width. Shorter text leaves the remaining bytes as they
// were, which is zero in a freshly resized buffer, and text that fills the field gets no
// terminator.
void PutText(std::vector<uint8_t>& out, size_t at, std::string_view text, size_t width) {
    std::copy_n(text.begin(), std::min(text.size(), width), out.begin() + at);
}
// S3M pointers count units of 16 bytes, so each block they point to must start on such a boundary.
// A size of 97 grows to 112, while 96 stays as it is.
void AlignTo16(std::vector<uint8_t>& out) {
    out.resize((out.size() + 15) / 16 * 16, 0);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    Fail(std::string("not a MOD effect digit: ") + c);
}

}  // namespace

// The parameter does not count: a cell with nothing but a parameter is empty, and PackS3mPattern
// leaves it out.
bool Cell::Empty() const {
    return note == NO_NOTE && instrument == 0 && volume < 0 && effect == 0 && rawPeriod < 0 &&
           rawSample < 0 && rawNote < 0 && rawCommand < 0;
}

// A letter's position in the string is its semitone, with the blanks standing where the sharps
// lie. "F#3" finds F at 5, adds 1 for the sharp and 3 * 12 for the octave, giving 42.
int ParseNote(std::string_view name) {
    if (name.empty() || name == "---" || name == "...") return NO_NOTE;
    if (name == "^^^" || name == "===") return NOTE_OFF;
    static constexpr std::string_view letters = "C D EF G A B";
    if (name.size() != 3) Fail("bad note name: " + std::string(name));
    const size_t letter = letters.find(static_cast<char>(std::toupper(name[0])));
    // A blank would be found in the string as well, so it has to be refused separately.
    if (letter == std::string_view::npos || name[0] == ' ') Fail("bad note: " + std::string(name));
    int semitone = static_cast<int>(letter);
    if (name[1] == '#') {
        ++semitone;
    } else if (name[1] != '-') {
        Fail("bad note: " + std::string(name));
    }
    if (name[2] < '0' || name[2] > '9') Fail("bad octave: " + std::string(name));
    return (name[2] - '0') * 12 + semitone;
}

Cell Note(std::string_view name, int instrument, char effect, int param) {
    Cell cell;
    cell.note = ParseNote(name);
    cell.instrument = instrument;
    cell.effect = effect;
    cell.param = param;
    return cell;
}

Cell Fx(char effect, int param) {
    Cell cell;
    cell.effect = effect;
    cell.param = param;
    return cell;
}

Pattern::Pattern(int rows_, int channels_)
    : rows(rows_), channels(channels_), cells(static_cast<size_t>(rows_ * channels_)) {}

// Both indices are checked because a channel that is too large can still hit a valid element: with
// 4 channels, row 0 channel 4 would be row 1 channel 0.
Cell& Pattern::At(int row, int channel) {
    if (row < 0 || row >= rows || channel < 0 || channel >= channels) Fail("cell out of pattern");
    return cells[static_cast<size_t>(row * channels + channel)];
}
const Cell& Pattern::At(int row, int channel) const {
    // Shares the bounds check. The other overload changes nothing itself, and its result is handed
    // out as const again.
    return const_cast<Pattern*>(this)->At(row, channel);
}

// One full period spread over length and looped as a whole, so the end joins the start. The
// amplitude must not exceed 127, or the peak no longer fits a signed byte.
SampleSpec SineSample(uint32_t length, int volume, int amplitude) {
    SampleSpec sample;
    sample.name = "sine";
    sample.volume = volume;
    sample.data.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        sample.data[i] = static_cast<int8_t>(
            std::lround(amplitude * std::sin(2.0 * 3.14159265358979323846 * i / length)));
    }
    return Looped(sample, 0, length);
}

// The first length / 2 values are high and the rest low, so an odd length gets one more low value:
// 5 gives 2 high and 3 low.
SampleSpec SquareSample(uint32_t length, int volume) {
    SampleSpec sample;
    sample.name = "square";
    sample.volume = volume;
    sample.data.resize(length);
    for (uint32_t i = 0; i < length; ++i) sample.data[i] = i < length / 2 ? 64 : -64;
    return Looped(sample, 0, length);
}

// Works on its own copy, so the caller's sample stays unchanged. Start and length count sample
// values; BuildMod halves them into words, BuildS3m writes them as a start and an end.
SampleSpec Looped(SampleSpec sample, uint32_t loopStart, uint32_t loopLength) {
    sample.loop = true;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    return sample;
}

uint16_t ModPeriod(int note) {
    if (note < 0 || note >= static_cast<int>(modPeriods.size())) Fail("MOD note out of range");
    return modPeriods[static_cast<size_t>(note)];
}

// The octave goes into the high four bits and the semitone into the low four: note 42 is octave 3,
// semitone 6, so 0x36. The two special notes have byte values of their own and are handled before
// the range check.
uint8_t S3mNoteByte(int note) {
    if (note == NO_NOTE) return 255;
    if (note == NOTE_OFF) return 254;
    if (note < 0 || note >= 10 * 12) Fail("S3M note out of range");
    return static_cast<uint8_t>(((note / 12) << 4) | (note % 12));
}

// ---- MOD ----

std::vector<uint8_t> BuildMod(const ModSpec& spec, ModLayout* layout) {
    if (spec.sampleSlots != 31 && spec.sampleSlots != 15) Fail("MOD has 15 or 31 sample slots");
    if (static_cast<int>(spec.samples.size()) > spec.sampleSlots) Fail("too many MOD samples");
    if (spec.orders.size() > 128) Fail("MOD order table holds 128 entries");
    const size_t slots = static_cast<size_t>(spec.sampleSlots);
    // The title takes 20 bytes and each sample header 30. With 31 slots the song data starts at
    // 950 and the header is 1084 bytes long; with 15 slots there is no signature, and the numbers
    // are 470 and 600.
    const size_t songAt = 20 + slots * 30;
    const size_t headerSize = songAt + 2 + 128 + (slots == 31 ? 4 : 0);
    std::vector<uint8_t> out(headerSize, 0);
    PutText(out, 0, spec.title, 20);

    // Keeps the byte length each header declares, so that the data written at the end matches it
    // even when modLengthWords overrides the real size.
    std::vector<uint32_t> lengths(slots, 0);
    for (size_t i = 0; i < spec.samples.size(); ++i) {
        const SampleSpec& s = spec.samples[i];
        const size_t at = 20 + i * 30;
        PutText(out, at, s.name, 22);
        // Lengths are in words, and an odd size is rounded up: 5 bytes become 3 words, and the
        // data is later padded to 6 bytes.
        const unsigned words = s.modLengthWords >= 0
                                   ? static_cast<unsigned>(s.modLengthWords)
                                   : static_cast<unsigned>((s.data.size() + 1) / 2);
        lengths[i] = words * 2;
        PutBe16(out, at + 22, words);
        out[at + 24] = static_cast<uint8_t>(s.finetune & 0x0F);
        out[at + 25] = static_cast<uint8_t>(s.volume);
        const unsigned loopStart = s.modLoopStartWords >= 0 ? s.modLoopStartWords : s.loopStart / 2;
        // Without a loop the length is one word rather than zero. A loop of 10 values starting at
        // 4 is written as start 2, length 5.
        const unsigned loopLength = s.modLoopLengthWords >= 0 ? s.modLoopLengthWords
                                    : s.loop                  ? s.loopLength / 2
                                                              : 1;
        PutBe16(out, at + 26, loopStart);
        PutBe16(out, at + 28, loopLength);
    }

    out[songAt] = static_cast<uint8_t>(spec.songLength >= 0 ? spec.songLength : spec.orders.size());
    out[songAt + 1] = static_cast<uint8_t>(spec.restart);
    // The file holds no pattern count, so the highest order number decides how many patterns are
    // written. All given orders count, even those beyond songLength; with no orders at all one
    // pattern is still written.
    int highest = 0;
    for (size_t i = 0; i < spec.orders.size(); ++i) {
        out[songAt + 2 + i] = static_cast<uint8_t>(spec.orders[i]);
        highest = std::max(highest, spec.orders[i] & 0xFF);
    }
    if (slots == 31) {
        std::string signature = spec.signature;
        if (signature.empty()) {
            signature = spec.channels == 8 ? "8CHN" : spec.channels == 6 ? "6CHN" : "M.K.";
        }
        PutText(out, songAt + 130, signature, 4);
    }

    const size_t channels = static_cast<size_t>(spec.channels);
    const size_t patternSize = 64 * channels * 4;
    if (layout != nullptr) {
        layout->headerSize = static_cast<uint32_t>(headerSize);
        layout->patternsOffset = static_cast<uint32_t>(headerSize);
        layout->patternSize = static_cast<uint32_t>(patternSize);
    }
    for (int p = 0; p <= highest; ++p) {
        const size_t base = out.size();
        out.resize(base + patternSize, 0);
        // An order may name a pattern the description lacks. Its space stays zero, so the blocks
        // after it keep their places.
        if (static_cast<size_t>(p) >= spec.patterns.size()) continue;
        const Pattern& pattern = spec.patterns[static_cast<size_t>(p)];
        for (int row = 0; row < std::min(pattern.rows, 64); ++row) {
            for (int c = 0; c < std::min<int>(pattern.channels, spec.channels); ++c) {
                const Cell& cell = pattern.At(row, c);
                unsigned period = cell.rawPeriod >= 0 ? static_cast<unsigned>(cell.rawPeriod)
                                  : cell.note >= 0    ? ModPeriod(cell.note)
                                                      : 0;
                unsigned sample = cell.rawSample >= 0 ? cell.rawSample : cell.instrument;
                unsigned effect = cell.effect != 0 ? HexDigit(cell.effect) : 0;
                const size_t at = base + (static_cast<size_t>(row) * channels + c) * 4;
                // The sample number is split around the period. Sample 0x12, period 428 (0x1AC),
                // effect C and parameter 0x40 give the bytes 11 AC 2C 40 in hex.
                out[at] = static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
                out[at + 1] = static_cast<uint8_t>(period);
                out[at + 2] = static_cast<uint8_t>(((sample & 0x0F) << 4) | effect);
                out[at + 3] = static_cast<uint8_t>(cell.param);
            }
        }
    }
    if (layout != nullptr) layout->sampleOffsets.assign(slots, 0);
    for (size_t i = 0; i < slots; ++i) {
        // Every slot gets an offset. One without data shares the offset of whatever follows it, or
        // the end of the file.
        if (layout != nullptr) layout->sampleOffsets[i] = static_cast<uint32_t>(out.size());
        if (i >= spec.samples.size()) continue;
        std::vector<int8_t> data = spec.samples[i].data;
        // Pads with silence or cuts, so the data is as long as its header says and the next sample
        // starts where a reader expects it.
        data.resize(lengths[i], 0);
        out.insert(out.end(), data.begin(), data.end());
    }
    if (layout != nullptr) layout->fileSize = static_cast<uint32_t>(out.size());
    return out;
}

// ---- S3M ----

std::vector<uint8_t> PackS3mPattern(const Pattern& pattern) {
    std::vector<uint8_t> out;
    for (int row = 0; row < 64; ++row) {
        // The row limit belongs to this inner loop, so rows a short pattern lacks still get their
        // end byte below. A pattern without any cells packs to 64 zero bytes.
        for (int c = 0; row < pattern.rows && c < std::min(pattern.channels, 32); ++c) {
            const Cell& cell = pattern.At(row, c);
            if (cell.Empty()) continue;
            // Note and instrument share one flag and are written together. An instrument without a
            // note therefore goes out with note byte 255.
            const bool note = cell.note != NO_NOTE || cell.instrument != 0 || cell.rawNote >= 0;
            const bool volume = cell.volume >= 0;
            const bool command = cell.effect != 0 || cell.rawCommand >= 0;
            // The channel sits in the low five bits, hence the limit of 32 channels. Channel 2
            // with a note and a command gives 0x02 | 0x20 | 0x80 = 0xA2.
            out.push_back(static_cast<uint8_t>(c | (note ? 0x20 : 0) | (volume ? 0x40 : 0) |
                                               (command ? 0x80 : 0)));
            if (note) {
                out.push_back(cell.rawNote >= 0 ? static_cast<uint8_t>(cell.rawNote)
                                                : S3mNoteByte(cell.note));
                out.push_back(static_cast<uint8_t>(cell.instrument));
            }
            if (volume) out.push_back(static_cast<uint8_t>(cell.volume));
            if (command) {
                // A raw command is taken before the letter check, so values that no letter stands
                // for can be written. Letters count from 1: D is 4.
                if (cell.rawCommand >= 0) {
                    out.push_back(static_cast<uint8_t>(cell.rawCommand));
                } else if (cell.effect >= 'A' && cell.effect <= 'Z') {
                    out.push_back(static_cast<uint8_t>(cell.effect - 'A' + 1));
                } else {
                    Fail(std::string("not an S3M command letter: ") + cell.effect);
                }
                out.push_back(static_cast<uint8_t>(cell.param));
            }
        }
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> BuildS3m(const S3mSpec& spec, S3mLayout* layout) {
    S3mLayout local;
    // The offsets are needed here to fill in the pointer tables, so a local layout stands in when
    // the caller passes none.
    S3mLayout& at = layout != nullptr ? *layout : local;
    std::vector<int> orders = spec.orders;
    // Orders {0, 1} become 0, 1, 255, 255, and {0} becomes 0, 255. Without the end mark the list
    // is written as given, odd or not.
    if (spec.appendEndMark) orders.push_back(255);
    // Trackers keep the order count even.
    if (spec.appendEndMark && orders.size() % 2 != 0) orders.push_back(255);

    std::vector<uint8_t> out(0x60, 0);
    PutText(out, 0, spec.title, 28);
    out[0x1C] = 0x1A;
    out[0x1D] = 16;
    const size_t insNum = spec.instruments.size();
    const size_t patNum = spec.patterns.size();
    // The overrides change only these count fields. The tables below keep the sizes of the real
    // lists.
    PutLe16(out, 0x20, spec.orderCountField >= 0 ? spec.orderCountField : orders.size());
    PutLe16(out, 0x22, spec.instrumentCountField >= 0 ? spec.instrumentCountField : insNum);
    PutLe16(out, 0x24, spec.patternCountField >= 0 ? spec.patternCountField : patNum);
    PutLe16(out, 0x26, spec.flags);
    PutLe16(out, 0x28, spec.trackerVersion);
    PutLe16(out, 0x2A, spec.sampleFormat);
    PutText(out, 0x2C, "SCRM", 4);
    out[0x30] = static_cast<uint8_t>(spec.globalVolume);
    out[0x31] = static_cast<uint8_t>(spec.speed);
    out[0x32] = static_cast<uint8_t>(spec.tempo);
    out[0x33] = static_cast<uint8_t>(spec.masterVolume);
    // 252 announces the pan table, which has to come directly after the pattern pointers.
    out[0x35] = spec.panTable ? 252 : 0;
    for (int slot = 0; slot < 32; ++slot) {
        uint8_t setting = 255;
        if (!spec.channelSettings.empty()) {
            // An explicit list needs an entry for all 32 slots, since at() throws on a shorter
            // one.
            setting = spec.channelSettings.at(static_cast<size_t>(slot));
        } else if (slot < spec.channels) {
            // Even slots take the settings from 0 and odd ones those from 8, so slots 0 to 3 get
            // 0, 8, 1, 9. From slot 16 on the settings repeat.
            setting = static_cast<uint8_t>((slot % 2 == 0 ? 0 : 8) + (slot / 2) % 8);
        }
        out[0x40 + slot] = setting;
    }

    at.ordersOffset = static_cast<uint32_t>(out.size());
    for (int order : orders) out.push_back(static_cast<uint8_t>(order));
    at.instrumentPointersOffset = static_cast<uint32_t>(out.size());
    // Reserved as zeros, because the pointers are known only once the blocks they refer to have
    // been placed.
    out.resize(out.size() + insNum * 2, 0);
    at.patternPointersOffset = static_cast<uint32_t>(out.size());
    out.resize(out.size() + patNum * 2, 0);
    if (spec.panTable) out.insert(out.end(), spec.panTable->begin(), spec.panTable->end());

    at.instrumentOffsets.clear();
    for (size_t i = 0; i < insNum; ++i) {
        AlignTo16(out);
        at.instrumentOffsets.push_back(static_cast<uint32_t>(out.size()));
        PutLe16(out, at.instrumentPointersOffset + i * 2, out.size() / 16);
        // Only makes room for the 80-byte header; writeSamples fills it in when the position of
        // the data is known.
        out.resize(out.size() + 80, 0);
    }
    at.patternOffsets.clear();
    at.sampleDataOffsets.clear();
    auto writePatterns = [&] {
        for (size_t p = 0; p < patNum; ++p) {
            AlignTo16(out);
            at.patternOffsets.push_back(static_cast<uint32_t>(out.size()));
            unsigned pointer = static_cast<unsigned>(out.size() / 16);
            // An override changes only the pointer in the file. The pattern is still written, and
            // patternOffsets holds its real position; a negative entry keeps the real pointer.
            if (p < spec.patternPointers.size() && spec.patternPointers[p] >= 0) {
                pointer = static_cast<unsigned>(spec.patternPointers[p]);
            }
            PutLe16(out, at.patternPointersOffset + p * 2, pointer);
            const std::vector<uint8_t> packed = PackS3mPattern(spec.patterns[p]);
            const size_t lengthAt = out.size();
            out.resize(out.size() + 2, 0);
            PutLe16(out, lengthAt, packed.size());
            out.insert(out.end(), packed.begin(), packed.end());
        }
    };
    auto writeSamples = [&] {
        for (size_t i = 0; i < insNum; ++i) {
            const SampleSpec& s = spec.instruments[i];
            AlignTo16(out);
            const uint32_t dataAt = static_cast<uint32_t>(out.size());
            at.sampleDataOffsets.push_back(dataAt);
            for (int8_t value : s.data) {
                // Sample format 1 stores signed bytes. Otherwise flipping the top bit makes them
                // unsigned: 0 becomes 0x80 and -64 becomes 0x40.
                out.push_back(spec.sampleFormat == 1 ? static_cast<uint8_t>(value)
                                                     : static_cast<uint8_t>(value ^ 0x80));
            }
            const size_t h = at.instrumentOffsets[i];
            out[h] = static_cast<uint8_t>(s.s3mType >= 0 ? s.s3mType : (s.data.empty() ? 0 : 1));
            PutText(out, h + 1, s.name, 12);
            const uint32_t pointer =
                s.s3mDataPointer >= 0 ? static_cast<uint32_t>(s.s3mDataPointer) : dataAt / 16;
            // The pointer has 24 bits, with its top byte stored ahead of a low-first word. Data at
            // 0x123450 gives 0x12345, written as 01 45 23.
            out[h + 0x0D] = static_cast<uint8_t>(pointer >> 16);
            PutLe16(out, h + 0x0E, pointer & 0xFFFF);
            PutLe32(out, h + 0x10,
                    s.s3mLength >= 0 ? static_cast<uint32_t>(s.s3mLength)
                                     : static_cast<uint32_t>(s.data.size()));
            PutLe32(out, h + 0x14, s.loopStart);
            // The file holds the end of the loop, one past its last value: start 4 and length 10
            // give 14.
            PutLe32(out, h + 0x18,
                    s.s3mLoopEnd >= 0 ? static_cast<uint32_t>(s.s3mLoopEnd)
                                      : s.loopStart + s.loopLength);
            out[h + 0x1C] = static_cast<uint8_t>(s.volume);
            out[h + 0x1F] = s.loop ? 1 : 0;
            PutLe32(out, h + 0x20, s.c2Speed);
            PutText(out, h + 0x30, s.name, 28);
            if (s.s3mTag) PutText(out, h + 0x4C, "SCRS", 4);
        }
    };
    // Either order works, since each block records its position as it is written and the
    // instrument headers already have their places.
    if (spec.samplesBeforePatterns) {
        writeSamples();
        writePatterns();
    } else {
        writePatterns();
        writeSamples();
    }
    at.fileSize = static_cast<uint32_t>(out.size());
    return out;
}

bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // If the file could not be opened, the write does nothing and the failed stream yields false.
    // An existing file is replaced.
    return static_cast<bool>(file);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the raw bytes, white space included. A file that cannot be opened gives an empty
    // vector, just as an empty file does.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace zirk::testkit
