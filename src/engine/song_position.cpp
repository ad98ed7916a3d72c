// Moving through the song: ticks, rows, orders, the end of the song and its restart.
#include <algorithm>

#include "engine/engine.h"
#include "engine/song_flow.h"

namespace zirk {

namespace {
// The order list holds MAX_ORDERS entries, whatever the header's count says.
uint16_t OrderCount(const Player& p) {
    return static_cast<uint16_t>(std::min<int>(p.module->orderCount, MAX_ORDERS));
}
}  // namespace

void StartSong(Player& p, const Module& module) {
    p.module = &module;
    p.globalVolume = module.globalVolume;
    p.channelCount = static_cast<uint16_t>(std::min<int>(module.channelCount, MAX_CHANNELS));
    p.rowStride = module.rowStride;
    p.fastVolumeSlides = module.fastVolumeSlides;
    p.amigaLimits = module.amigaLimits;
    p.zeroVolumeOptimize = module.zeroVolumeOptimize;

    // The first tick then ends a row at once and decodes row 0.
    p.speed = module.initialSpeed;
    p.tick = static_cast<uint16_t>(p.speed - 1);
    p.tempo = module.initialTempo;

    p.order = 0;
    p.advanceRow = 0;
    LoadOrder(p);
    p.patternDelay = 0;
}

bool AdvanceTick(Player& p) {
    p.tick = static_cast<uint16_t>(p.tick + 1);
    // Unsigned compare: speed 0 plays like speed 1.
    if (p.tick < p.speed) return false;
    p.tick = 0;
    if (p.patternDelay != 0) {
        --p.patternDelay;
        return false;
    }
    NextRow(p);
    return true;
}

void LoadOrder(Player& p) {
    const Module& module = *p.module;
    p.pattern = module.orders[std::min<int>(p.order, MAX_ORDERS - 1)];
    // An unstored pattern stays null here and is played as empty rows; a pattern block never
    // holds more than ROWS_PER_PATTERN rows.
    p.patternData = module.patterns[p.pattern];
    p.patternRowCount =
        static_cast<uint16_t>(std::min<int>(module.patternRows[p.pattern], ROWS_PER_PATTERN));
    p.row = 0;
}

const PatternCell& CurrentCell(const Player& p, uint16_t channel) {
    if (p.patternData == nullptr || p.row >= ROWS_PER_PATTERN || channel >= p.rowStride) {
        return EMPTY_CELL;
    }
    return p.patternData[p.row * p.rowStride + channel];
}

void NextRow(Player& p) {
    if (p.module == nullptr) return;
    if (!p.advanceRow) {
        p.advanceRow = 1;
        return;
    }
    ++p.row;
    if (p.row >= p.patternRowCount) NextOrder(p);
}

void NextOrder(Player& p) {
    if (p.module == nullptr) return;
    const Module& module = *p.module;
    ++p.order;
    if (p.order >= OrderCount(p)) {
        if (!p.inShell) {
            // The song is over: stay on its last row until the driver stops the module.
            p.stopRequested = 1;
            --p.order;
            p.row = static_cast<uint16_t>(p.patternRowCount - 1);
            return;
        }
        // In the shell the music goes on. The timer keeps the last tempo it was given.
        if (module.restartOrder != 0) {
            p.order = module.restartOrder;
        } else {
            p.speed = module.initialSpeed;
            p.tempo = module.initialTempo;
            p.order = 0;
        }
    }
    LoadOrder(p);
}

void PreviousRow(Player& p) {
    if (p.module == nullptr) return;
    --p.row;
    // From row 0 this lands on row 0 of the previous order, not on its last row.
    if (p.row >= p.patternRowCount) PreviousOrder(p);
}

void PreviousOrder(Player& p) {
    if (p.module == nullptr) return;
    --p.order;
    if (p.order >= OrderCount(p)) p.order = 0;
    LoadOrder(p);
}

void NextRow() {
    NextRow(player);
}
void NextOrder() {
    NextOrder(player);
}
void PreviousRow() {
    PreviousRow(player);
}
void PreviousOrder() {
    PreviousOrder(player);
}

namespace flow {

namespace {
// A new position shows at the next row boundary: advanceRow 0 makes that boundary decode exactly
// the row set.
void PlayRowNext(Player& p, uint16_t row) {
    p.row = row;
    p.advanceRow = 0;
}
}  // namespace

void PositionJump(Player& p, uint8_t param) {
    if (param < OrderCount(p)) {
        p.order = param;
        LoadOrder(p);
        p.advanceRow = 0;
    }
}

// The parameter reads as two decimal digits; a row past the new pattern's end gives row 1
// (FlowEffects.PatternBreakGoesToItsDecimalRowOfTheNextOrder, FlowEffects.PatternBreakPast...).
void PatternBreak(Player& p, uint8_t param) {
    const uint16_t row = static_cast<uint16_t>((param >> 4) * 10 + (param & 15));
    NextOrder(p);
    if (row < p.patternRowCount) PlayRowNext(p, row);
}

// Loop start and count are the channel's own; a loop end with parameter n plays the section
// n + 1 times.
void PatternLoop(Player& p, Channel& ch, uint8_t param) {
    if (param == 0) {
        ch.loopRow = p.row;
    } else if (ch.loopCount == 0) {
        ch.loopCount = param;
        PlayRowNext(p, ch.loopRow);
    } else if (--ch.loopCount != 0) {
        PlayRowNext(p, ch.loopRow);
    }
}

// When several channels set a delay in one row, the last one stands.
void PatternDelay(Player& p, uint8_t param) {
    p.patternDelay = param;
}

// The new speed counts from the next tick on, so this row already has its length.
void SetSpeed(Player& p, uint8_t param) {
    if (param != 0) p.speed = param;
}

bool SetBpm(Player& p, uint8_t param) {
    if (param == 0) return false;
    p.tempo = param;
    return true;
}

}  // namespace flow
}  // namespace zirk
