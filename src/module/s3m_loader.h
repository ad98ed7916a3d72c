// The Scream Tracker 3 loader's parts: note periods, the order clean-up, the packed pattern
// decoder and the sample conversion.
#pragma once

#include <array>
#include <cstdint>

#include "engine/period_table.h"
#include "module/model.h"

namespace zirk {

inline constexpr uint32_t S3M_HEADER_SIZE = 0x60;
inline constexpr uint32_t S3M_INSTRUMENT_HEADER_SIZE = 80;
inline constexpr uint8_t S3M_ORDER_MARKER = 254;
inline constexpr uint8_t S3M_ORDER_END = 255;
inline constexpr uint8_t S3M_NOTE_OFF = 254;
inline constexpr uint8_t S3M_NO_NOTE = 255;
inline constexpr uint8_t S3M_PAN_TABLE_PRESENT = 252;

// A note's period is its semitone's octave-4 period (octaveBase) times 16, halved per octave.
static_assert(octaveBase[0] == PERIOD_C2, "S3M C-4 and MOD C-2 share one period");

// A note byte (octave in the high, semitone in the low four bits; 254 off, 255 none).
uint16_t S3mPeriodFromNote(uint8_t note);

// Removes the 254 markers from the first `count` entries of `orders` (the freed places at the
// end become 255) and returns the number of entries before the first 255.
uint16_t CleanUpS3mOrders(uint8_t* orders, uint16_t count);

inline constexpr uint32_t S3M_CHANNEL_SLOTS = 32;
inline constexpr uint8_t S3M_SLOT_DISABLED = 0x80;  // a channel setting with this bit is unused
inline constexpr uint8_t S3M_NO_CHANNEL = 0xFF;

// The played channel of each of the file's 32 channel slots: the enabled slots take channels 0, 1,
// 2 ... in slot order, so every enabled slot has a channel of its own and a disabled one none.
struct S3mChannelMap {
    std::array<uint8_t, S3M_CHANNEL_SLOTS> channelOfSlot;
    uint16_t enabledCount;
};
S3mChannelMap MapS3mChannels(const uint8_t* channelSettings);

// The highest played channel any decoded entry named since it was last reset.
extern uint8_t maxChannelSeen;

// Unpacks `length` bytes of packed pattern data into 64 * stride cells, each entry into the cell
// of its slot's channel; entries for a disabled slot, or a channel at or above the stride, are
// skipped. Decoding ends after the 64th row or at the end of the data, whichever comes first; an
// entry cut off by the end of the data is dropped, and rows never reached stay empty.
void DecodeS3mPattern(PatternCell* cells, const uint8_t* packed, uint32_t length, uint16_t stride,
                      const S3mChannelMap& channels, const Module& module);

// Unsigned 8-bit PCM into signed: adds 128 to every byte.
void ConvertUnsignedSamples(int8_t* data, uint32_t length);

}  // namespace zirk
