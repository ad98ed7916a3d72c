// The rules by which a song moves on: ticks and rows, orders, the end of the song, and the
// effects that jump, break, loop, hold a row or change the timing. The engine applies them to
// `player` inside the tick; the song-length analysis applies them to a Player of its own, with no
// channels sounding and no card behind it.
#pragma once

#include <cstdint>

#include "engine/player.h"
#include "module/model.h"

namespace zirk {

// A song at its start: the module's switches, its speed and tempo, order 0 with its pattern and
// row 0, held so that the first tick decodes it. The channel records are left alone.
void StartSong(Player& p, const Module& module);

// The first steps of a tick: the tick moves on and, when it ends a row, either a pattern delay
// holds the row once more or the position moves to the next row. True when the row now at the
// position is to be decoded.
bool AdvanceTick(Player& p);

void NextRow(Player& p);
void NextOrder(Player& p);
void PreviousRow(Player& p);
void PreviousOrder(Player& p);
// Takes the pattern that orders[order] names and goes to its row 0.
void LoadOrder(Player& p);

// The stored cell of a channel on the current row, or an empty cell where the pattern is not
// stored or the position lies outside its block.
const PatternCell& CurrentCell(const Player& p, uint16_t channel);

// The song-flow effects, each on the tick it acts on (the row's first).
namespace flow {
void PositionJump(Player& p, uint8_t param);
void PatternBreak(Player& p, uint8_t param);
void PatternLoop(Player& p, Channel& ch, uint8_t param);
void PatternDelay(Player& p, uint8_t param);
void SetSpeed(Player& p, uint8_t param);
// True when the tempo changed: the card's timer is to follow.
bool SetBpm(Player& p, uint8_t param);
}  // namespace flow

}  // namespace zirk
