// The engine tick: rows at their boundaries, then effects, voices and meters for every tick.
#include "engine/engine.h"
#include "engine/tick_steps.h"
#include "gus/gus.h"

namespace zirk {

void PlayerTick() {
    if (player.module == nullptr) return;
    player.tickCount = player.tickCount + 1;
    player.tick = static_cast<uint16_t>(player.tick + 1);
    // Unsigned compare: speed 0 plays like speed 1.
    if (player.tick >= player.speed) {
        if (player.patternDelay != 0) {
            --player.patternDelay;
        } else {
            NextRow();
            DecodeRow();
        }
        player.tick = 0;
    }
    ProcessEffects(player.tick);
    UpdateVoices();
    UpdateLevels();
}

void UpdateVoices() {
    StopVoicesForNewNotes(player.channels, player.channelCount);
    for (uint16_t i = 0; i < player.channelCount; ++i) UpdateVoice(i, *player.channels[i]);
}

}  // namespace zirk
