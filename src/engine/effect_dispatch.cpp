// ProcessEffects: every channel's running effect for one tick, then its sounding frequency.
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/tick_steps.h"

namespace zirk {

namespace {
// No default: the compiler names any code without a case. Codes above the table do nothing.
void RunEffect(EffectTick& t) {
    using namespace effects;
    switch (static_cast<EffectCode>(t.ch.effect)) {
        case FX_ARPEGGIO: Arpeggio(t); break;
        case FX_SLIDE_UP: SlideUp(t); break;
        case FX_SLIDE_DOWN: SlideDown(t); break;
        case FX_SLIDE_TO_NOTE: SlideToNote(t); break;
        case FX_VIBRATO: Vibrato(t); break;
        case FX_SLIDE_NOTE_VOLUME: SlideNoteVolume(t); break;
        case FX_VIBRATO_VOLUME: VibratoVolume(t); break;
        case FX_TREMOLO: Tremolo(t); break;
        case FX_SAMPLE_OFFSET: SampleOffset(t); break;
        case FX_VOLUME_SLIDE: VolumeSlide(t); break;
        case FX_POSITION_JUMP: PositionJump(t); break;
        case FX_SET_VOLUME: SetVolume(t); break;
        case FX_PATTERN_BREAK: PatternBreak(t); break;
        case FX_SET_TEMPO: SetSpeed(t); break;
        case FX_FINE_SLIDE_UP: FineSlideUp(t); break;
        case FX_FINE_SLIDE_DOWN: FineSlideDown(t); break;
        case FX_GLISSANDO: SetGlissando(t); break;
        case FX_VIBRATO_WAVEFORM: SetVibratoWaveform(t); break;
        case FX_SET_FINETUNE: SetFinetune(t); break;
        case FX_PATTERN_LOOP: PatternLoop(t); break;
        case FX_TREMOLO_WAVEFORM: SetTremoloWaveform(t); break;
        case FX_RETRIG: Retrig(t); break;
        case FX_FINE_VOLUME_UP: FineVolumeUp(t); break;
        case FX_FINE_VOLUME_DOWN: FineVolumeDown(t); break;
        case FX_NOTE_CUT: NoteCut(t); break;
        case FX_NOTE_DELAY: NoteDelay(t); break;
        case FX_PATTERN_DELAY: PatternDelay(t); break;
        case FX_SET_BPM: SetBpm(t); break;
        case FX_EXTRA_FINE_SLIDE_UP: ExtraFineSlideUp(t); break;
        case FX_EXTRA_FINE_SLIDE_DOWN: ExtraFineSlideDown(t); break;
        case FX_TREMOR: Tremor(t); break;
        case FX_S3M_SAMPLE_OFFSET: SampleOffset(t); break;
        case FX_RETRIG_VOLUME: RetrigVolume(t); break;
        case FX_FINE_VIBRATO: FineVibrato(t); break;
        case FX_SET_GLOBAL_VOLUME: SetGlobalVolume(t); break;
        case FX_SET_CHANNEL_PAN: SetChannelPan(t); break;
        // Filter and loop inversion are accepted and ignored; the blanks have no action, and
        // FX_KEEP_EFFECT never becomes a channel's running effect.
        case FX_NONE:
        case FX_BLANK_9:
        case FX_BLANK_15:
        case FX_SET_FILTER:
        case FX_BLANK_25:
        case FX_INVERT_LOOP:
        case FX_KEEP_EFFECT: break;
    }
}

void SetOutput(Channel& ch, int32_t period) {
    if (period < MIN_PERIOD) {
        ch.outputPeriod = 0;
        ch.frequency = 0;
    } else {
        ch.outputPeriod = period;
        ch.frequency = uint32_t{ch.c2Speed} * PERIOD_C2 / static_cast<uint32_t>(period);
    }
    // A muted channel still computes its period: its meter keeps moving.
    if (ch.muted) ch.frequency = 0;
}
}  // namespace

void ProcessEffects(uint16_t tick) {
    // An effect that moves the song position acts at once, before the next channel's effect.
    for (uint16_t i = 0; i < player.channelCount; ++i) {
        Channel& ch = *player.channels[i];
        EffectTick t{ch, tick, ch.period};
        RunEffect(t);
        SetOutput(ch, t.period);
    }
}

}  // namespace zirk
