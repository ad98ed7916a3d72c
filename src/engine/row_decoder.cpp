// Row decoding: one pattern row's cells into the channels.
#include <algorithm>

#include "engine/engine.h"
#include "engine/song_flow.h"
#include "engine/tick_steps.h"
#include "engine/waveforms.h"

namespace zirk {

namespace {
bool IsSlideToNote(uint8_t effect) {
    return effect == FX_SLIDE_TO_NOTE || effect == FX_SLIDE_NOTE_VOLUME;
}

void TakeNote(Channel& ch, const PatternCell& cell) {
    // A note off is no note: the channel sounds on.
    if (cell.period == PERIOD_NONE || cell.period == PERIOD_NOTE_OFF) return;
    if (IsSlideToNote(cell.effect)) {
        ch.targetPeriod = cell.period;  // the voice goes on; only the slide's goal moves
        return;
    }
    ch.period = cell.period;
    if (ch.vibratoWaveform > WAVE_KEEP_POSITION_MAX) ch.vibratoPos = 0;
    if (ch.tremoloWaveform > WAVE_KEEP_POSITION_MAX) ch.tremoloPos = 0;
    ch.retrigger = 1;
    ch.meterPos = 0;
}

const Sample* SampleOfInstrument(uint8_t number) {
    const Module& module = *player.module;
    if (number == NO_INSTRUMENT || number >= module.instrumentCount) return nullptr;
    const Instrument* instrument = module.instruments[number];
    if (instrument == nullptr || instrument->sampleCount == 0) return nullptr;
    return instrument->samples[0];
}

// A new instrument loads its sample but does not restart the voice.
void TakeInstrument(Channel& ch, const PatternCell& cell) {
    const Sample* sample = SampleOfInstrument(cell.instrument);
    if (sample == nullptr) return;
    ch.instrument = cell.instrument;
    ch.sampleLength = sample->length;
    ch.loopStart = sample->loopStart;
    ch.loopLength = sample->loopLength;
    ch.noteVolume = ch.volume = std::min<uint8_t>(sample->volume, 64);
    ch.c2Speed = static_cast<uint16_t>(sample->c2Speed);
    ch.sampleData = sample->data;
    ch.sampleOffset = 0;
    ch.meterPos = 0;
}

void TakeVolume(Channel& ch, const PatternCell& cell) {
    if (cell.volume == NO_VOLUME) return;
    ch.noteVolume = ch.volume = std::min<uint8_t>(cell.volume, 64);
}

// FX_KEEP_EFFECT carries the running effect on with the new parameter.
void TakeEffect(Channel& ch, const PatternCell& cell) {
    if (cell.effect != FX_KEEP_EFFECT) ch.effect = ch.rowEffect = cell.effect;
    ch.param = cell.param;
}

// Once the song has ended, every row silences every channel.
void Silence(Channel& ch) {
    ch.period = 0;
    ch.instrument = 0;
    ch.volume = ch.noteVolume = 0;
    ch.effect = ch.rowEffect = FX_NONE;
    ch.param = 0;
    ch.retrigger = 1;
}

// A looping sample held at volume 0 for two rows is stopped (when the module asks for it).
void CountSilentRows(Channel& ch) {
    if (ch.volume == 0 && ch.loopLength > 0) {
        ++ch.silentRows;
    } else {
        ch.silentRows = 0;
    }
    if (ch.silentRows == 2) ch.period = 0;
}
}  // namespace

void DecodeRow() {
    for (uint16_t i = 0; i < player.channelCount; ++i) {
        Channel& ch = *player.channels[i];
        const PatternCell& cell = CurrentCell(player, i);
        TakeNote(ch, cell);
        TakeInstrument(ch, cell);
        TakeVolume(ch, cell);
        TakeEffect(ch, cell);
        if (player.stopRequested) Silence(ch);
        if (player.zeroVolumeOptimize) CountSilentRows(ch);
    }
}

}  // namespace zirk
