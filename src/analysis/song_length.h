// How long a song plays and how it ends, found without sound by following the engine's own rules
// of song flow tick by tick: speed and tempo changes, position jumps, pattern breaks, pattern
// loops, pattern delays and the end of the order list. A song either reaches its end, or comes to
// a row that it decodes again in the same state, after which it plays the same rows forever.
// The host asks this of a loaded Module; the player itself never does.
#pragma once

#include <cstdint>

#include "module/model.h"

namespace zirk::analysis {

enum class SongEnd : uint8_t {
    ENDS,       // the song runs past its last order and the player stops
    LOOPS,      // a row comes round again in the same state: the song never ends by itself
    UNSETTLED,  // neither within reach: no tick ever comes (tempo 0), or too many rows
};

// Times are card time in nanoseconds, counted from the song's first tick (the decode of its
// first row); ticks are counted as Player.tickCount counts them, the first tick being 1.
struct SongLength {
    SongEnd end = SongEnd::UNSETTLED;
    // The tick at which one pass ends: the one that finds the end of the song, or the one that
    // decodes the repeated row for the second time.
    uint64_t ticks = 0;
    int64_t length = 0;  // the time of that tick: one pass of the song
    // LOOPS: the repeated row, and the tick and time of its first decode.
    uint16_t loopOrder = 0;
    uint16_t loopRow = 0;
    uint64_t loopTick = 0;
    int64_t loopTime = 0;

    // The tick and time at which the repeated part has played `loops` more times (ENDS: the end).
    uint64_t TicksWith(uint32_t loops) const { return ticks + loops * (ticks - loopTick); }
    int64_t LengthWith(uint32_t loops) const {
        return length + static_cast<int64_t>(loops) * (length - loopTime);
    }
};

// Past this many decoded rows (about eight hours at speed 6 and 125 BPM) a song is UNSETTLED.
inline constexpr uint32_t MAX_ANALYSED_ROWS = 1u << 18;

SongLength AnalyseSong(const Module& module);

}  // namespace zirk::analysis
