// Packed S3M pattern data into PatternCells.
#include <algorithm>

#include "module/effect_mapping.h"
#include "module/s3m_loader.h"

namespace zirk {

uint16_t S3mPeriodFromNote(uint8_t note) {
    if (note == S3M_NO_NOTE) return PERIOD_NONE;
    if (note == S3M_NOTE_OFF) return PERIOD_NOTE_OFF;
    const unsigned semitone = note & 0x0F;
    if (semitone >= octaveBase.size()) return PERIOD_NONE;
    // Multiplying before the shift keeps the low octaves exact: note 0x40 gives 1712 * 16 >> 4 =
    // 1712, and 0x50 gives 856.
    return static_cast<uint16_t>((octaveBase[semitone] * 16u) >> (note >> 4));
}

namespace {

constexpr uint8_t ENTRY_CHANNEL = 0x1F;
constexpr uint8_t ENTRY_NOTE = 0x20;
constexpr uint8_t ENTRY_VOLUME = 0x40;
constexpr uint8_t ENTRY_COMMAND = 0x80;

// Counts the bytes after the flag byte: note and instrument, volume, command and parameter. A flag
// byte of 0xE3 has all three groups, so 5.
uint32_t EntryDataSize(uint8_t what) {
    return ((what & ENTRY_NOTE) ? 2 : 0) + ((what & ENTRY_VOLUME) ? 1 : 0) +
           ((what & ENTRY_COMMAND) ? 2 : 0);
}

// The instrument's default volume goes into the cell, so the row decoder sets it on this row.
void SetInstrument(PatternCell& cell, uint8_t instrumentByte, const Module& module) {
    const uint8_t number = static_cast<uint8_t>(instrumentByte - 1);
    // A number without an instrument slot means no instrument, the same as byte 0.
    if (number >= module.instrumentCount) {
        cell.instrument = NO_INSTRUMENT;
        return;
    }
    cell.instrument = number;
    const Instrument* instrument = module.instruments[number];
    // The volume comes from the loaded sample, so instruments must be loaded before patterns are
    // decoded. An empty slot leaves the cell's volume unchanged.
    if (instrument != nullptr && instrument->sampleCount != 0 &&
        instrument->samples[0] != nullptr) {
        cell.volume = instrument->samples[0]->volume;
    }
}

}  // namespace

S3mChannelMap MapS3mChannels(const uint8_t* channelSettings) {
    S3mChannelMap map{};
    for (uint32_t slot = 0; slot < S3M_CHANNEL_SLOTS; ++slot) {
        const bool enabled = (channelSettings[slot] & S3M_SLOT_DISABLED) == 0;
        // Slots set to enabled, disabled, enabled map to 0, 255, 1, with enabledCount ending at 2.
        map.channelOfSlot[slot] =
            enabled ? static_cast<uint8_t>(map.enabledCount++) : S3M_NO_CHANNEL;
    }
    return map;
}

void DecodeS3mPattern(PatternCell* cells, const uint8_t* packed, uint32_t length, uint16_t stride,
                      const S3mChannelMap& channels, const Module& module) {
    std::fill(cells, cells + static_cast<size_t>(ROWS_PER_PATTERN) * stride, EMPTY_CELL);
    uint32_t pos = 0;
    int row = 0;
    while (row < ROWS_PER_PATTERN && pos < length) {
        const uint8_t what = packed[pos++];
        if (what == 0) {
            ++row;
            continue;
        }
        const uint32_t size = EntryDataSize(what);
        // pos never exceeds length here, so the subtraction cannot wrap.
        if (size > length - pos) return;
        const uint8_t* data = packed + pos;
        pos += size;
        const uint8_t channel = channels.channelOfSlot[what & ENTRY_CHANNEL];
        // A disabled slot's 255 also fails this test, as the loader's stride is at most 32. pos
        // has already passed the entry's data, so skipping keeps the stream aligned.
        if (channel >= stride) continue;
        // This accumulates over all patterns of a song; LoadS3m resets it before the first and
        // derives the final channelCount from it, so a highest channel of 5 gives 6.
        maxChannelSeen = std::max(maxChannelSeen, channel);

        PatternCell& cell = cells[static_cast<size_t>(row) * stride + channel];
        if (what & ENTRY_NOTE) {
            cell.period = S3mPeriodFromNote(data[0]);
            SetInstrument(cell, data[1], module);
            data += 2;
        }
        // Handled after the note group so that an explicit volume replaces the instrument's
        // default.
        if (what & ENTRY_VOLUME) {
            cell.volume = std::min<uint8_t>(data[0], 64);
            data += 1;
        }
        if (what & ENTRY_COMMAND) {
            const MappedEffect mapped = MapS3mCommand(data[0], data[1]);
            cell.effect = mapped.effect;
            cell.param = mapped.param;
        }
    }
}

}  // namespace zirk
