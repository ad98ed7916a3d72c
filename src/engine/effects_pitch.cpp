// Pitch effects: arpeggio, period slides, slide to note, vibrato, and the pitch settings.
#include <algorithm>

#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/waveforms.h"

namespace zirk::effects {

namespace {
enum class Direction { UP, DOWN };
// A NORMAL slide moves on every tick but the first; the two fine kinds move once and end.
enum class Step { NORMAL, FINE, EXTRA_FINE };

// The six slides share one remembered step and one remembered kind: with parameter 0 a slide
// repeats whatever was remembered, one-shot or not, in its own direction
// (PitchEffects.Trace/SlideMemoryIsSharedByBothDirections).
void PeriodSlide(EffectTick& t, Direction direction, Step step) {
    Channel& ch = t.ch;
    // Tick 0 stores the new step: parameter 5 becomes 20 for NORMAL and FINE, but stays 5 for
    // EXTRA_FINE.
    if (t.firstTick() && t.p() != 0) {
        ch.slideSpeed = static_cast<uint16_t>(step == Step::EXTRA_FINE ? t.p() : t.p() * 4);
        ch.fineSlide = step == Step::NORMAL ? 0 : 1;
    }
    if (ch.fineSlide || !t.firstTick()) {
        if (direction == Direction::UP) {
            t.period -= ch.slideSpeed;
            // Without the limit a slide may run down to 0; SetOutput silences periods below
            // MIN_PERIOD.
            const int32_t floor = player.amigaLimits ? MIN_PERIOD : 0;
            t.period = std::max(t.period, floor);
        } else {
            t.period = std::min(t.period + ch.slideSpeed, MAX_PERIOD);
        }
        // Written back because the next tick's EffectTick starts from the channel's period.
        ch.period = t.period;
    }
    // Without this a fine slide would move again on each later tick of the row.
    if (ch.fineSlide) t.End();
}

int32_t ArpeggioStep(int32_t period, uint8_t semitones) {
    return static_cast<int32_t>(int64_t{period} * 32768 / arpeggioFactors[semitones]);
}

// Period 1700 gives 1616, the next shorter entry; below 28 the result is the terminating 0, which
// is silent.
int32_t RoundToTableNote(int32_t period) {
    return periodTable[NoteFromPeriod(static_cast<uint16_t>(std::clamp(period, 0, 65535)))];
}

// A zero nibble keeps its old value, so 0x40 changes the speed alone. Parameter 0 also keeps the
// fine flag, so either vibrato then repeats the kind last set.
void RememberVibrato(EffectTick& t, uint8_t fine) {
    Channel& ch = t.ch;
    if (!t.firstTick() || t.p() == 0) return;
    if (t.y() != 0) ch.vibratoDepth = t.y();
    if (t.x() != 0) ch.vibratoSpeed = t.x();
    ch.fineVibrato = fine;
}
}  // namespace

// The three periods are fixed on tick 0 and cycled by tick modulo 3, so tick 4 plays the second.
// The channel's own period is untouched.
void Arpeggio(EffectTick& t) {
    Channel& ch = t.ch;
    if (t.firstTick()) {
        ch.arpeggioPeriods[0] = ch.period;
        ch.arpeggioPeriods[1] = ArpeggioStep(ch.period, t.x());
        ch.arpeggioPeriods[2] = ArpeggioStep(ch.period, t.y());
    }
    t.period = ch.arpeggioPeriods[t.tick % 3];
}

void SlideUp(EffectTick& t) {
    PeriodSlide(t, Direction::UP, Step::NORMAL);
}
void SlideDown(EffectTick& t) {
    PeriodSlide(t, Direction::DOWN, Step::NORMAL);
}
void FineSlideUp(EffectTick& t) {
    PeriodSlide(t, Direction::UP, Step::FINE);
}
void FineSlideDown(EffectTick& t) {
    PeriodSlide(t, Direction::DOWN, Step::FINE);
}
void ExtraFineSlideUp(EffectTick& t) {
    PeriodSlide(t, Direction::UP, Step::EXTRA_FINE);
}
void ExtraFineSlideDown(EffectTick& t) {
    PeriodSlide(t, Direction::DOWN, Step::EXTRA_FINE);
}

// A target of 0 means no slide. The clamp lands exactly on the target: from 1712 to 1616 at speed
// 40 the periods are 1672, 1632, 1616, and further ticks stay there.
void SlideTowardsTarget(EffectTick& t) {
    Channel& ch = t.ch;
    if (ch.targetPeriod > 0) {
        if (t.period < ch.targetPeriod) {
            t.period = std::min(t.period + ch.portamentoSpeed, ch.targetPeriod);
        } else {
            t.period = std::max(t.period - ch.portamentoSpeed, ch.targetPeriod);
        }
        // Rounded to the note at or above the pitch, so each tick slides on from a table entry.
        if (ch.glissando) t.period = RoundToTableNote(t.period);
    }
    ch.period = t.period;
}

// Unlike the normal period slides, this one moves on tick 0 too.
void SlideToNote(EffectTick& t) {
    if (t.firstTick() && t.p() != 0) t.ch.portamentoSpeed = static_cast<uint16_t>(t.p() * 4);
    SlideTowardsTarget(t);
}

// The vibrato moves only the sounding period; the note's period stays.
void VibratoStep(EffectTick& t) {
    Channel& ch = t.ch;
    const int32_t wave = WaveValue(ch.vibratoPos, ch.vibratoWaveform);
    int32_t delta = (wave * ch.vibratoDepth) >> 7;
    if (!ch.fineVibrato) delta *= 4;
    t.period += ch.vibratoPos < 128 ? delta : -delta;
    // The position wraps at 256: speed 8 adds 32 a tick, a full cycle in eight ticks.
    ch.vibratoPos = static_cast<uint8_t>(ch.vibratoPos + ch.vibratoSpeed * 4);
}

void Vibrato(EffectTick& t) {
    RememberVibrato(t, 0);
    VibratoStep(t);
}

void FineVibrato(EffectTick& t) {
    RememberVibrato(t, 1);
    VibratoStep(t);
}

void SetGlissando(EffectTick& t) {
    t.ch.glissando = t.p() != 0 ? 1 : 0;
    t.End();
}

void SetVibratoWaveform(EffectTick& t) {
    t.ch.vibratoWaveform = t.p() & 7;
    t.End();
}

// SetOutput uses the new speed in this same tick; a later instrument load replaces it with the
// sample's own.
void SetFinetune(EffectTick& t) {
    t.ch.c2Speed = C2SpeedFromFinetune(t.p());
    t.End();
}

}  // namespace zirk::effects
