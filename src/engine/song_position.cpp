// Moving through the song: rows, orders, the end of the song and its restart.
#include <algorithm>

#include "engine/engine.h"
#include "engine/tick_steps.h"

namespace zirk {

namespace {
// The order list holds MAX_ORDERS entries, whatever the header's count says.
uint16_t OrderCount() {
    return static_cast<uint16_t>(std::min<int>(player.module->orderCount, MAX_ORDERS));
}
}  // namespace

void LoadOrder() {
    const Module& module = *player.module;
    player.pattern = module.orders[std::min<int>(player.order, MAX_ORDERS - 1)];
    // An unstored pattern stays null here and is played as empty rows; a pattern block never
    // holds more than ROWS_PER_PATTERN rows.
    player.patternData = module.patterns[player.pattern];
    player.patternRowCount =
        static_cast<uint16_t>(std::min<int>(module.patternRows[player.pattern], ROWS_PER_PATTERN));
    player.row = 0;
}

void NextRow() {
    if (player.module == nullptr) return;
    if (!player.advanceRow) {
        player.advanceRow = 1;
        return;
    }
    ++player.row;
    if (player.row >= player.patternRowCount) NextOrder();
}

void NextOrder() {
    if (player.module == nullptr) return;
    const Module& module = *player.module;
    ++player.order;
    if (player.order >= OrderCount()) {
        if (!player.inShell) {
            // The song is over: stay on its last row until the driver stops the module.
            player.stopRequested = 1;
            --player.order;
            player.row = static_cast<uint16_t>(player.patternRowCount - 1);
            return;
        }
        // In the shell the music goes on. The timer keeps the last tempo it was given.
        if (module.restartOrder != 0) {
            player.order = module.restartOrder;
        } else {
            player.speed = module.initialSpeed;
            player.tempo = module.initialTempo;
            player.order = 0;
        }
    }
    LoadOrder();
}

void PreviousRow() {
    if (player.module == nullptr) return;
    --player.row;
    // From row 0 this lands on row 0 of the previous order, not on its last row.
    if (player.row >= player.patternRowCount) PreviousOrder();
}

void PreviousOrder() {
    if (player.module == nullptr) return;
    --player.order;
    if (player.order >= OrderCount()) player.order = 0;
    LoadOrder();
}

}  // namespace zirk
