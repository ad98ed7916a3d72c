// Song-flow and timing effects: jumps, breaks, loops, delays, speed and tempo. A new position
// shows at the next row boundary: advanceRow 0 makes that boundary decode exactly the row set.
#include <algorithm>

#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/tick_steps.h"
#include "gus/gus.h"

namespace zirk::effects {

namespace {
void PlayRowNext(uint16_t row) {
    player.row = row;
    player.advanceRow = 0;
}
}  // namespace

void PositionJump(EffectTick& t) {
    if (t.p() < std::min<int>(player.module->orderCount, MAX_ORDERS)) {
        player.order = t.p();
        LoadOrder();
        player.advanceRow = 0;
    }
    t.End();
}

// The parameter reads as two decimal digits; a row past the new pattern's end gives row 1
// (FlowEffects.PatternBreakGoesToItsDecimalRowOfTheNextOrder, FlowEffects.PatternBreakPast...).
void PatternBreak(EffectTick& t) {
    const uint16_t row = static_cast<uint16_t>(t.x() * 10 + t.y());
    NextOrder();
    if (row < player.patternRowCount) PlayRowNext(row);
    t.End();
}

// Loop start and count are the channel's own; a loop end with parameter n plays the section
// n + 1 times.
void PatternLoop(EffectTick& t) {
    Channel& ch = t.ch;
    if (t.p() == 0) {
        ch.loopRow = player.row;
    } else if (ch.loopCount == 0) {
        ch.loopCount = t.p();
        PlayRowNext(ch.loopRow);
    } else if (--ch.loopCount != 0) {
        PlayRowNext(ch.loopRow);
    }
    t.End();
}

// When several channels set a delay in one row, the last one stands.
void PatternDelay(EffectTick& t) {
    player.patternDelay = t.p();
    t.End();
}

// The new speed counts from the next tick on, so this row already has its length.
void SetSpeed(EffectTick& t) {
    if (t.p() != 0) player.speed = t.p();
    t.End();
}

void SetBpm(EffectTick& t) {
    if (t.p() != 0) {
        player.tempo = t.p();
        SetTimerTempo(t.p());
    }
    t.End();
}

}  // namespace zirk::effects
