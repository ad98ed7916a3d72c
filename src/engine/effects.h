// The effect handlers that ProcessEffects dispatches to, one per effect code, grouped by family.
#pragma once

#include <cstdint>

#include "engine/player.h"

namespace zirk {

// One channel's effect on one tick: the channel, the tick within the row, and the working
// period that becomes this tick's sounding period.
struct EffectTick {
    Channel& ch;
    uint16_t tick;
    int32_t period;

    uint8_t p() const { return ch.param; }
    uint8_t x() const { return ch.param >> 4; }
    uint8_t y() const { return ch.param & 15; }
    bool firstTick() const { return tick == 0; }
    // A one-shot effect stops running once it has acted; the row's effect stays on show.
    void End() const { ch.effect = FX_NONE; }
};

namespace effects {

// Pitch: effects_pitch.cpp
void Arpeggio(EffectTick& t);
void SlideUp(EffectTick& t);
void SlideDown(EffectTick& t);
void FineSlideUp(EffectTick& t);
void FineSlideDown(EffectTick& t);
void ExtraFineSlideUp(EffectTick& t);
void ExtraFineSlideDown(EffectTick& t);
void SlideToNote(EffectTick& t);
void Vibrato(EffectTick& t);
void FineVibrato(EffectTick& t);
void SetGlissando(EffectTick& t);
void SetVibratoWaveform(EffectTick& t);
void SetFinetune(EffectTick& t);
// The parts the combined effects share.
void SlideTowardsTarget(EffectTick& t);
void VibratoStep(EffectTick& t);

// Volume: effects_volume.cpp
void VolumeSlide(EffectTick& t);
void SlideNoteVolume(EffectTick& t);
void VibratoVolume(EffectTick& t);
void Tremolo(EffectTick& t);
void Tremor(EffectTick& t);
void SetVolume(EffectTick& t);
void FineVolumeUp(EffectTick& t);
void FineVolumeDown(EffectTick& t);
void SetTremoloWaveform(EffectTick& t);
void SetGlobalVolume(EffectTick& t);
void SetChannelPan(EffectTick& t);
void NoteCut(EffectTick& t);

// Song flow and timing: effects_flow.cpp
void PositionJump(EffectTick& t);
void PatternBreak(EffectTick& t);
void PatternLoop(EffectTick& t);
void PatternDelay(EffectTick& t);
void SetSpeed(EffectTick& t);
void SetBpm(EffectTick& t);

// Voice restarts: effects_trigger.cpp
void SampleOffset(EffectTick& t);
void Retrig(EffectTick& t);
void RetrigVolume(EffectTick& t);
void NoteDelay(EffectTick& t);

}  // namespace effects
}  // namespace zirk
