// The GUS driver's entry points as the engine calls them.
#pragma once

#include <cstdint>

#include "engine/player.h"

namespace zirk {

// Reads ULTRASND, probes and resets the card, uploads the samples, hooks the interrupt and starts
// the tick timer. False with lastError set when the card cannot be used.
bool GusStart();
// Unhooks the interrupt and resets the chip.
void GusStop();
// Before a tick's voice updates: every sounding voice whose channel starts a new note falls to the
// quietest volume and stops, all of them at the same time; runs inside the tick.
void StopVoicesForNewNotes(Channel* const* channels, uint32_t count);
// Puts one channel's state onto its voice; runs inside the tick.
void UpdateVoice(uint32_t voice, Channel& channel);
// Programs timer 1 for a tempo in beats per minute; 0 changes nothing.
void SetTimerTempo(uint8_t bpm);

}  // namespace zirk
