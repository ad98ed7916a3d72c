// The engine's state: one Channel per channel of the playing module, and the one Player.
#pragma once

#include <cstdint>

#include "module/model.h"

namespace zirk {

// The output volume the keys set, in per cent.
inline constexpr uint8_t MAX_MASTER_VOLUME = 100;
// The output volume when the program starts.
inline constexpr uint8_t INITIAL_MASTER_VOLUME = 50;

struct Channel {
    uint32_t frequency;  // Hz, recomputed every tick; 0 = silent
    uint8_t instrument;  // 255 = none yet
    uint8_t volume;      // 0..64
    uint8_t pan;         // 0 full left .. 255 full right
    uint32_t sampleOffset;
    uint8_t retrigger;  // 1 = restart the voice at the next voice update
    uint8_t muted;
    uint8_t level;  // meter reading 0..63
    uint8_t effect;
    uint8_t rowEffect;
    uint8_t param;
    int32_t period;
    int32_t outputPeriod;
    uint8_t noteVolume;
    uint32_t sampleLength;
    uint32_t loopStart;
    uint32_t loopLength;
    uint16_t c2Speed;
    const int8_t* sampleData;
    int32_t arpeggioPeriods[3];
    uint16_t slideSpeed;
    uint8_t fineSlide;
    int32_t targetPeriod;
    uint16_t portamentoSpeed;
    uint16_t vibratoDepth;
    uint16_t vibratoSpeed;
    uint8_t vibratoPos;
    uint8_t fineVibrato;
    uint8_t volumeSlideParam;
    uint16_t tremoloDepth;
    uint16_t tremoloSpeed;
    uint8_t tremoloPos;
    uint8_t glissando;
    uint8_t vibratoWaveform;
    uint8_t retrigCounter;
    uint16_t loopRow;
    uint16_t loopCount;
    uint8_t tremoloWaveform;
    uint16_t tremorOnTicks;
    uint16_t tremorOffTicks;
    uint8_t tremorOn;
    uint16_t tremorCounter;
    uint8_t silentRows;
    uint32_t meterPos;
};

struct Player {
    volatile uint8_t playing;
    volatile uint8_t inShell;
    volatile uint8_t masterVolume;  // 0 .. MAX_MASTER_VOLUME
    Channel* channels[MAX_CHANNELS];
    const Module* module;
    const PatternCell* patternData;
    uint16_t rowStride;
    uint16_t channelCount;
    uint16_t order;
    uint16_t pattern;
    uint16_t patternRowCount;
    uint16_t row;
    volatile uint16_t tick;
    uint16_t speed;
    uint16_t tempo;
    uint16_t patternDelay;
    uint8_t advanceRow;
    volatile uint8_t stopRequested;
    uint8_t globalVolume;
    uint8_t fastVolumeSlides;
    uint8_t amigaLimits;
    uint8_t zeroVolumeOptimize;
    // Counts every call of the tick routine. At speed 1 `tick` is back at 0 within the call that
    // advanced it, so the main loop's wait watches this counter too.
    volatile uint32_t tickCount;
};

extern Player player;

}  // namespace zirk
