#include "driver/main_loop.h"

#include "display/status.h"
#include "driver/key_table.h"
#include "engine/player.h"
#include "platform/dos.h"
#include "platform/ports.h"

namespace zirk {

void WaitForTick(uint16_t tick, uint32_t tickCount) {
    // The fields are volatile: each poll reads what the interrupt last wrote.
    while (player.tick == tick && player.tickCount == tickCount && !player.stopRequested) {
        // At tempo 0 the card's timer never runs and no tick ever comes: a waiting key ends the
        // wait instead, or the song could not be left (pinned by PlayTest.ASongAtTempoZero...).
        if (player.tempo == 0 && platform::DosCharReady()) return;
        platform::Halt();
    }
}

void RunMainLoop() {
    while (!player.stopRequested) {
        uint16_t tick = player.tick;
        uint32_t tickCount = player.tickCount;
        UpdateStatus();
        if (platform::DosCharReady()) HandleKey(platform::DosReadChar());
        WaitForTick(tick, tickCount);
    }
}

}  // namespace zirk
