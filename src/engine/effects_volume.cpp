// Volume effects: slides, tremolo, tremor, cuts, and the volume and pan settings.
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/volume_math.h"
#include "engine/waveforms.h"

namespace zirk::effects {

namespace {
// The slide's first part; the combined effects go on with their pitch part.
void VolumeSlideStep(EffectTick& t) {
    Channel& ch = t.ch;
    if (t.firstTick() && t.p() != 0) ch.volumeSlideParam = t.p();
    if (t.firstTick() && !player.fastVolumeSlides) return;
    const uint8_t up = ch.volumeSlideParam >> 4;
    const uint8_t down = ch.volumeSlideParam & 15;
    // With both nibbles set the volume only rises.
    ch.volume = ClampVolume(up != 0 ? ch.volume + up : ch.volume - down);
}
}  // namespace

void VolumeSlide(EffectTick& t) {
    VolumeSlideStep(t);
}

// The slide part uses the remembered speed: this parameter belongs to the volume slide.
void SlideNoteVolume(EffectTick& t) {
    VolumeSlideStep(t);
    SlideTowardsTarget(t);
}

void VibratoVolume(EffectTick& t) {
    VolumeSlideStep(t);
    VibratoStep(t);
}

// Tremolo swings around the volume the row set; slides and set volume do not move that centre.
void Tremolo(EffectTick& t) {
    Channel& ch = t.ch;
    if (t.firstTick() && t.p() != 0) {
        if (t.y() != 0) ch.tremoloDepth = t.y();
        if (t.x() != 0) ch.tremoloSpeed = t.x();
    }
    const int32_t delta = (WaveValue(ch.tremoloPos, ch.tremoloWaveform) * ch.tremoloDepth) >> 6;
    ch.volume = ClampVolume(ch.tremoloPos < 128 ? ch.noteVolume + delta : ch.noteVolume - delta);
    ch.tremoloPos = static_cast<uint8_t>(ch.tremoloPos + ch.tremoloSpeed * 4);
}

// Every row restarts the cycle in its sounding phase; tick 0 itself does not restore the volume
// (VolumeEffects.Trace/TremorRestartsEachRowSounding and
// VolumeEffects.Trace/TremorDoesNotRestoreTheVolumeOnTickZero).
void Tremor(EffectTick& t) {
    Channel& ch = t.ch;
    if (t.firstTick()) {
        ch.tremorOn = 1;
        ch.tremorCounter = 0;
    }
    if (t.p() != 0) {
        ch.tremorOnTicks = t.x();
        ch.tremorOffTicks = t.y();
    }
    if (ch.tremorOn) {
        if (ch.tremorCounter == ch.tremorOnTicks) {
            ch.volume = 0;
            ch.tremorOn = 0;
            ch.tremorCounter = 0;
        }
    } else if (ch.tremorCounter == ch.tremorOffTicks) {
        ch.tremorOn = 1;
        ch.tremorCounter = 0;
        ch.volume = ch.noteVolume;
    }
    ++ch.tremorCounter;
}

void SetVolume(EffectTick& t) {
    if (t.p() <= MAX_VOLUME) t.ch.volume = t.p();
    t.End();
}

void FineVolumeUp(EffectTick& t) {
    t.ch.volume = ClampVolume(t.ch.volume + t.p());
    t.End();
}

void FineVolumeDown(EffectTick& t) {
    t.ch.volume = ClampVolume(t.ch.volume - t.p());
    t.End();
}

void SetTremoloWaveform(EffectTick& t) {
    t.ch.tremoloWaveform = t.p() & 7;
    t.End();
}

// Kept for show only: nothing of the output depends on the global volume.
void SetGlobalVolume(EffectTick& t) {
    player.globalVolume = ClampVolume(t.p());
    t.End();
}

void SetChannelPan(EffectTick& t) {
    t.ch.pan = static_cast<uint8_t>((t.p() & 15) * 16);
    t.End();
}

void NoteCut(EffectTick& t) {
    if (t.tick < t.p()) return;
    t.ch.volume = 0;
    t.End();
}

}  // namespace zirk::effects
