#include "driver/main_loop.h"

#include "display/status.h"
#include "driver/key_table.h"
#include "engine/player.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace zirk {

namespace {

// Longer than the slowest tick there is (2.5 s at 1 BPM): 3 s of BIOS timer ticks.
constexpr uint32_t STALL_BIOS_TICKS = 55;

uint32_t BiosTickCount() {
    const volatile uint8_t* count = platform::Linear(platform::BIOS_TICK_COUNT_ADDRESS);
    return count[0] | (count[1] << 8) | (count[2] << 16) | (static_cast<uint32_t>(count[3]) << 24);
}

}  // namespace

void WaitForTick(uint16_t tick, uint32_t tickCount) {
    const uint32_t start = BiosTickCount();
    // The fields are volatile: each poll reads what the interrupt last wrote.
    while (player.tick == tick && player.tickCount == tickCount && !player.stopRequested) {
        // No tick comes at tempo 0 (the card's timer never runs), nor when the card's interrupt
        // never arrives (a wrong line in ULTRASND): a waiting key then ends the wait, or the song
        // could not be left (pinned by PlayTest.ASongAtTempoZero... and
        // PlayTest.AWrongInterruptLine...).
        const bool stalled = player.tempo == 0 || BiosTickCount() - start > STALL_BIOS_TICKS;
        if (stalled && platform::DosCharReady()) return;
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
