// Song-flow and timing effects: jumps, breaks, loops, delays, speed and tempo. Each acts once, on
// the row's first tick, by the rules in song_position.cpp.
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/song_flow.h"
#include "gus/gus.h"

namespace zirk::effects {

void PositionJump(EffectTick& t) {
    flow::PositionJump(player, t.p());
    t.End();
}

void PatternBreak(EffectTick& t) {
    flow::PatternBreak(player, t.p());
    t.End();
}

void PatternLoop(EffectTick& t) {
    flow::PatternLoop(player, t.ch, t.p());
    t.End();
}

void PatternDelay(EffectTick& t) {
    flow::PatternDelay(player, t.p());
    t.End();
}

void SetSpeed(EffectTick& t) {
    flow::SetSpeed(player, t.p());
    t.End();
}

void SetBpm(EffectTick& t) {
    if (flow::SetBpm(player, t.p())) SetTimerTempo(t.p());
    t.End();
}

}  // namespace zirk::effects
