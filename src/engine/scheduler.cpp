// The engine tick: rows at their boundaries, then effects, voices and meters for every tick.
#include "engine/engine.h"
#include "engine/song_flow.h"
#include "engine/tick_steps.h"
#include "gus/gus.h"

namespace zirk {

void PlayerTick() {
    if (player.module == nullptr) return;
    player.tickCount = player.tickCount + 1;
    if (AdvanceTick(player)) DecodeRow();
    ProcessEffects(player.tick);
    UpdateVoices();
    UpdateLevels();
}

void UpdateVoices() {
    StopVoicesForNewNotes(player.channels, player.channelCount);
    for (uint16_t i = 0; i < player.channelCount; ++i) UpdateVoice(i, *player.channels[i]);
}

}  // namespace zirk
