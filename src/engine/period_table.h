// The engine's period scale: one table of ten octaves, its limits, and the note lookup that
// glissando and the status panel share.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace zirk {

inline constexpr int PERIOD_TABLE_NOTES = 120;
inline constexpr uint8_t NOTE_NONE = PERIOD_TABLE_NOTES;  // index of the terminating 0

// Octave 4 (C-2 of a MOD file, C-4 of an S3M file) on the common scale; every other octave is
// this times 16, halved once per octave.
inline constexpr std::array<uint16_t, 12> octaveBase = {1712, 1616, 1524, 1440, 1356, 1280,
                                                        1208, 1140, 1076, 1016, 960,  907};

constexpr std::array<uint16_t, PERIOD_TABLE_NOTES + 1> MakePeriodTable() {
    std::array<uint16_t, PERIOD_TABLE_NOTES + 1> table{};
    for (int octave = 0; octave < 10; ++octave) {
        for (int semitone = 0; semitone < 12; ++semitone) {
            table[static_cast<std::size_t>(octave * 12 + semitone)] = static_cast<uint16_t>(
                (octaveBase[static_cast<std::size_t>(semitone)] * 16) >> octave);
        }
    }
    table[PERIOD_TABLE_NOTES] = 0;
    return table;
}

// 120 periods from C of octave 0 down to B of octave 9, then a terminating 0.
inline constexpr std::array<uint16_t, PERIOD_TABLE_NOTES + 1> periodTable = MakePeriodTable();

inline constexpr int32_t MAX_PERIOD = periodTable.front();                  // slides down stop here
inline constexpr int32_t MIN_PERIOD = periodTable[PERIOD_TABLE_NOTES - 1];  // shorter is silent

static_assert(periodTable.size() == 121 && periodTable.back() == 0);
static_assert(MAX_PERIOD == 27392 && MIN_PERIOD == 28);
static_assert(periodTable[48] == 1712 && periodTable[59] == 907 && periodTable[72] == 428);
static_assert(periodTable[11] == 14512 && periodTable[107] == 56 && periodTable[119] == 28);

constexpr bool PeriodTableFalls() {
    for (int i = 1; i < PERIOD_TABLE_NOTES; ++i) {
        if (periodTable[static_cast<std::size_t>(i)] >=
            periodTable[static_cast<std::size_t>(i - 1)]) {
            return false;
        }
    }
    return true;
}
static_assert(PeriodTableFalls(), "each note is shorter than the one before");

// Index of the first entry at or below `period`, so a period between two notes names the higher
// one; 120 (the terminating 0) for a period below the table's shortest. The table falls, so the
// entries above `period` come first and the index is found by bisection.
constexpr uint8_t NoteFromPeriod(uint16_t period) {
    const auto* first = std::partition_point(periodTable.begin(), periodTable.end(),
                                             [period](uint16_t entry) { return entry > period; });
    return static_cast<uint8_t>(first - periodTable.begin());
}

static_assert(NoteFromPeriod(27392) == 0 && NoteFromPeriod(65535) == 0);
static_assert(NoteFromPeriod(1712) == 48 && NoteFromPeriod(1700) == 49);
static_assert(NoteFromPeriod(28) == 119 && NoteFromPeriod(27) == 120 && NoteFromPeriod(0) == 120);

}  // namespace zirk
