// Builds MOD and S3M file bytes in memory from a readable description, for tests, benchmarks,
// fuzz seeds and the demo song.
//
//   ModSpec spec;
//   spec.samples.push_back(SineSample(32));
//   spec.orders = {0};
//   spec.patterns.push_back(Pattern(64, 4));
//   spec.patterns[0].At(0, 0) = Note("C-2", 1, 'C', 0x40);
//   std::vector<uint8_t> bytes = BuildMod(spec);
//   WriteFile(dir / "SONG.MOD", bytes);
//
// Notes are written as trackers show them: "C-2", "F#3", "---" (none), "^^^" (S3M note off).
// The same name means the same pitch in the file's own terms: MOD C-2 and S3M C-4 are both the
// period 1712 on the common scale. Effects are the file's own: a hex digit '0'..'F' for MOD, a
// command letter 'A'..'Z' for S3M. Instruments are numbered from 1 as in trackers; 0 = none.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirk::testkit {

inline constexpr int NO_NOTE = -1;
inline constexpr int NOTE_OFF = -2;

struct Cell {
    int note = NO_NOTE;  // octave * 12 + semitone, NO_NOTE or NOTE_OFF
    int instrument = 0;  // 1-based; 0 = none
    int volume = -1;     // S3M volume column 0..255; -1 = none (MOD has no volume column)
    char effect = 0;     // MOD '0'..'F', S3M 'A'..'Z'; 0 = none
    int param = 0;
    // Raw overrides for damaged or unusual files: a MOD 12-bit period, a MOD 8-bit sample number,
    // an S3M note byte or command byte written as is.
    int rawPeriod = -1;
    int rawSample = -1;
    int rawNote = -1;
    int rawCommand = -1;

    Cell& WithVolume(int v) {
        volume = v;
        return *this;
    }
    Cell& WithEffect(char e, int p) {
        effect = e;
        param = p;
        return *this;
    }
    bool Empty() const;
};

// "C-2" -> 2 * 12 + 0, "F#3" -> 3 * 12 + 6; "---", "..." or "" -> NO_NOTE; "^^^" or "===" ->
// NOTE_OFF. A name it cannot read aborts the test program with a message.
int ParseNote(std::string_view name);
Cell Note(std::string_view name, int instrument = 0, char effect = 0, int param = 0);
Cell Fx(char effect, int param);

struct Pattern {
    Pattern(int rows = 64, int channels = 4);
    int rows;
    int channels;
    std::vector<Cell> cells;  // rows * channels, row after row
    Cell& At(int row, int channel);
    const Cell& At(int row, int channel) const;
};

struct SampleSpec {
    std::string name;
    std::vector<int8_t> data;  // signed 8-bit PCM
    bool loop = false;
    uint32_t loopStart = 0;   // bytes
    uint32_t loopLength = 0;  // bytes
    int volume = 64;
    int finetune = 0;         // MOD: -8..7
    uint32_t c2Speed = 8363;  // S3M
    // Raw overrides: MOD header words (length, loop start, loop length), S3M header fields.
    int modLengthWords = -1;
    int modLoopStartWords = -1;
    int modLoopLengthWords = -1;
    int s3mType = -1;             // default 1 (sample) when there is data, else 0
    int64_t s3mLength = -1;       // length field; default data.size()
    int64_t s3mLoopEnd = -1;      // default loopStart + loopLength
    int64_t s3mDataPointer = -1;  // paragraphs; default where the builder put the data
    bool s3mTag = true;           // "SCRS" at 4Ch
};

SampleSpec SineSample(uint32_t length, int volume = 64, int amplitude = 100);
SampleSpec SquareSample(uint32_t length, int volume = 64);
// A sample with a forward loop over [loopStart, loopStart + loopLength).
SampleSpec Looped(SampleSpec sample, uint32_t loopStart, uint32_t loopLength);

struct ModSpec {
    std::string title = "zirk fixture";
    int channels = 4;                 // 4, 6 or 8 (others only with an explicit signature)
    int sampleSlots = 31;             // 31 or 15
    std::string signature;            // empty: "M.K.", "6CHN" or "8CHN" by channels (none for 15)
    std::vector<SampleSpec> samples;  // slot 1 first; slots beyond are empty
    std::vector<int> orders;          // song; the rest of the 128-entry table is 0
    int songLength = -1;              // default orders.size()
    int restart = 0;
    std::vector<Pattern> patterns;  // written 0..highest order entry; missing ones empty
};

struct ModLayout {
    uint32_t headerSize = 0;
    uint32_t patternsOffset = 0;
    uint32_t patternSize = 0;
    std::vector<uint32_t> sampleOffsets;  // per slot, where its data begins
    uint32_t fileSize = 0;
};

std::vector<uint8_t> BuildMod(const ModSpec& spec, ModLayout* layout = nullptr);

struct S3mSpec {
    std::string title = "zirk fixture";
    int channels = 4;                      // used when channelSettings is empty
    std::vector<uint8_t> channelSettings;  // 32 bytes as stored; empty: slots 0..channels-1
                                           // enabled, left and right in turn, others 255
    std::optional<std::array<uint8_t, 32>> panTable;  // written with byte 35h = 252
    std::vector<int> orders;              // raw order bytes (254 marker, 255 end) as stored
    bool appendEndMark = true;            // a 255 after the orders
    std::vector<SampleSpec> instruments;  // instrument 1 first
    std::vector<Pattern> patterns;
    uint16_t flags = 0;
    uint16_t trackerVersion = 0x1320;
    uint16_t sampleFormat = 2;  // 1 signed, 2 unsigned (the builder converts)
    int globalVolume = 64;
    int speed = 6;
    int tempo = 125;
    int masterVolume = 0xB0;
    // Raw count overrides for damaged files: written into the header as they are.
    int orderCountField = -1;
    int instrumentCountField = -1;
    int patternCountField = -1;
    std::vector<int> patternPointers;    // paragraphs; overrides where given (-1 = keep)
    bool samplesBeforePatterns = false;  // file order: headers, patterns, data by default
};

struct S3mLayout {
    uint32_t ordersOffset = 0;
    uint32_t instrumentPointersOffset = 0;
    uint32_t patternPointersOffset = 0;
    std::vector<uint32_t> instrumentOffsets;
    std::vector<uint32_t> patternOffsets;  // where the length word is
    std::vector<uint32_t> sampleDataOffsets;
    uint32_t fileSize = 0;
};

std::vector<uint8_t> BuildS3m(const S3mSpec& spec, S3mLayout* layout = nullptr);

// The packed form of one pattern (length word not included), as BuildS3m writes it.
std::vector<uint8_t> PackS3mPattern(const Pattern& pattern);

// The period a MOD file stores for a note (finetune 0), octaves 0 to 4.
uint16_t ModPeriod(int note);
// The note byte an S3M file stores for a note.
uint8_t S3mNoteByte(int note);

bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

}  // namespace zirk::testkit
