// The ProTracker-style MOD loader's parts: the signature table, the sample header and the
// conversion of a raw pattern into PatternCells.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "module/effect_mapping.h"
#include "module/model.h"

namespace zirk {

inline constexpr uint32_t MOD_SIGNATURE_OFFSET = 1080;
inline constexpr uint32_t MOD_HEADER_SIZE_31 = 1084;
inline constexpr uint32_t MOD_HEADER_SIZE_15 = 600;
inline constexpr uint32_t MOD_SAMPLE_HEADER_SIZE = 30;
inline constexpr uint32_t MOD_ORDER_TABLE_SIZE = 128;
inline constexpr uint32_t MOD_CELL_SIZE = 4;

struct ModSignature {
    std::string_view text;
    uint16_t channels;
    uint16_t sampleSlots;
};
// Tested in order; anything else is a 15-sample, 4-channel file without a signature.
inline constexpr std::array<ModSignature, 7> modSignatures = {{
    {"OCTA", 8, 31},
    {"8CHN", 8, 31},
    {"6CHN", 6, 31},
    {"4CHN", 4, 31},
    {"FLT4", 4, 31},
    {"M.K.", 4, 31},
    {"M!K!", 4, 31},
}};
inline constexpr ModSignature MOD_NO_SIGNATURE = {"", 4, 15};

ModSignature LookUpModSignature(std::span<const uint8_t, 4> bytes);

// The 30-byte sample header as stored in the file (numbers big-endian, lengths in words).
struct ModSampleHeader {
    uint8_t bytes[MOD_SAMPLE_HEADER_SIZE];
    uint16_t LengthWords() const { return static_cast<uint16_t>((bytes[22] << 8) | bytes[23]); }
    uint8_t Finetune() const { return bytes[24] & 0x0F; }
    uint8_t Volume() const { return bytes[25]; }
    uint16_t LoopStartWords() const { return static_cast<uint16_t>((bytes[26] << 8) | bytes[27]); }
    uint16_t LoopLengthWords() const { return static_cast<uint16_t>((bytes[28] << 8) | bytes[29]); }
};

// Converts 64 rows of `channels` raw 4-byte cells (`raw` holds 64 * channels * 4 bytes) into
// 64 * channels cells. A cell naming a sample slot the file has no header for gets no instrument.
void ConvertModPattern(PatternCell* cells, const uint8_t* raw, uint16_t channels,
                       std::span<const ModSampleHeader> headers);

}  // namespace zirk
