// The playback engine as the driver, the display and the card's interrupt use it.
#pragma once

#include <cstdint>

#include "engine/period_table.h"
#include "engine/player.h"
#include "module/model.h"

namespace zirk {

// Fills the Player and one Channel per channel, then starts the card. Outcome in lastError:
// ERR_ALREADY_PLAYING, ERR_NOTHING_TO_PLAY, ERR_ALLOC_CHANNELS, GusStart's code, or ERR_OK.
void StartPlaying(const Module* module);
// Stops the card, then releases the channels. ERR_NOTHING_TO_STOP when nothing plays.
void StopPlaying();

// One engine tick; the card's timer interrupt calls it. Allocates nothing, never waits.
void PlayerTick();

// Song position steps, shared by the tick, the position effects and the navigation keys. The
// driver calls them with the timer interrupt held off.
void NextRow();
void PreviousRow();
void NextOrder();
void PreviousOrder();

// Puts the Player back to its state at program start (tests; nothing may be playing).
void ResetPlayer();

}  // namespace zirk
