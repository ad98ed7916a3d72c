// The steps of one engine tick, in the order PlayerTick runs them.
#pragma once

#include <cstdint>

namespace zirk {

// Copies the current row's cells into the channels.
void DecodeRow();
// Runs every channel's effect for this tick and computes outputPeriod and frequency.
void ProcessEffects(uint16_t tick);
// Hands every channel to its card voice.
void UpdateVoices();
// Imitates each channel's playback over the tick to read its level.
void UpdateLevels();

}  // namespace zirk
