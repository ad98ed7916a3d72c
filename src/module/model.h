// The in-memory form of a loaded module, shared by both loaders, the engine, the card upload and
// the status display. Nothing after loading looks at a file format again.
#pragma once

#include <array>
#include <cstdint>

namespace zirk {

inline constexpr int MAX_CHANNELS = 32;
inline constexpr int MAX_ORDERS = 1024;
inline constexpr int MAX_PATTERNS = 256;
inline constexpr int MAX_INSTRUMENTS = 256;
inline constexpr int ROWS_PER_PATTERN = 64;
inline constexpr int MAX_SAMPLES_PER_INSTRUMENT = 16;

// Periods are four times the Amiga period: MOD C-2 and S3M C-4 are both 1712.
inline constexpr uint16_t PERIOD_NONE = 0;
inline constexpr uint16_t PERIOD_NOTE_OFF = 1;
inline constexpr uint16_t PERIOD_C2 = 1712;
inline constexpr uint8_t NO_INSTRUMENT = 255;
inline constexpr uint8_t NO_VOLUME = 255;

enum EffectCode : uint8_t {
    FX_NONE = 0,
    FX_ARPEGGIO,
    FX_SLIDE_UP,
    FX_SLIDE_DOWN,
    FX_SLIDE_TO_NOTE,
    FX_VIBRATO,
    FX_SLIDE_NOTE_VOLUME,
    FX_VIBRATO_VOLUME,
    FX_TREMOLO,
    FX_BLANK_9,
    FX_SAMPLE_OFFSET,
    FX_VOLUME_SLIDE,
    FX_POSITION_JUMP,
    FX_SET_VOLUME,
    FX_PATTERN_BREAK,
    FX_BLANK_15,
    FX_SET_TEMPO,
    FX_SET_FILTER,
    FX_FINE_SLIDE_UP,
    FX_FINE_SLIDE_DOWN,
    FX_GLISSANDO,
    FX_VIBRATO_WAVEFORM,
    FX_SET_FINETUNE,
    FX_PATTERN_LOOP,
    FX_TREMOLO_WAVEFORM,
    FX_BLANK_25,
    FX_RETRIG,
    FX_FINE_VOLUME_UP,
    FX_FINE_VOLUME_DOWN,
    FX_NOTE_CUT,
    FX_NOTE_DELAY,
    FX_PATTERN_DELAY,
    FX_INVERT_LOOP,
    FX_SET_BPM,
    FX_KEEP_EFFECT,
    FX_EXTRA_FINE_SLIDE_UP,
    FX_EXTRA_FINE_SLIDE_DOWN,
    FX_TREMOR,
    FX_S3M_SAMPLE_OFFSET,
    FX_RETRIG_VOLUME,
    FX_FINE_VIBRATO,
    FX_SET_GLOBAL_VOLUME,
    FX_SET_CHANNEL_PAN,  // the last code: the count below is taken from it
};
inline constexpr int EFFECT_CODE_COUNT = FX_SET_CHANNEL_PAN + 1;

struct PatternCell {
    uint16_t period;     // 0 = no note, 1 = note off, else a period on the common scale
    uint8_t instrument;  // 0-based; 255 = none
    uint8_t volume;      // 0..64; 255 = leave alone
    uint8_t effect;      // EffectCode
    uint8_t param;
};
inline constexpr PatternCell EMPTY_CELL{PERIOD_NONE, NO_INSTRUMENT, NO_VOLUME, FX_NONE, 0};

struct Sample {
    char name[50];
    uint32_t length;  // bytes of PCM data, never 0
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t volume;  // 0..64
    uint32_t c2Speed;
    uint8_t loopMode;  // 0 none, 1 forward, 2 bidirectional
    uint8_t is16Bit;
    int8_t* data;  // signed 8-bit PCM
};

struct Instrument {
    char name[50];
    uint16_t sampleCount;  // 0 = empty slot, 1 = samples[0] valid
    Sample* samples[MAX_SAMPLES_PER_INSTRUMENT];
};

struct Module {
    char fileName[13];  // name part (case kept, up to 8) + upper-cased extension with its dot
    char title[50];
    uint16_t channelCount;
    uint16_t instrumentCount;
    uint16_t orderCount;
    uint16_t lastPattern;
    uint16_t restartOrder;
    uint16_t initialSpeed;
    uint16_t initialTempo;
    uint16_t rowStride;  // cells stored per row, at least channelCount
    uint8_t orders[MAX_ORDERS];
    PatternCell* patterns[MAX_PATTERNS];  // 64 * rowStride cells each
    uint16_t patternRows[MAX_PATTERNS];
    Instrument* instruments[MAX_INSTRUMENTS];
    uint8_t channelPan[MAX_CHANNELS];  // 0 full left .. 255 full right
    uint8_t globalVolume;
    uint8_t fastVolumeSlides;
    uint8_t amigaLimits;
    uint8_t zeroVolumeOptimize;
};

// C-2 speeds in Hz by finetune nibble: 0..7 = finetune 0..+7, 8..15 = -8..-1.
inline constexpr std::array<uint16_t, 16> finetuneTable = {
    8363, 8422, 8482, 8543, 8604, 8667, 8730, 8795, 7901, 7954, 8008, 8062, 8116, 8191, 8247, 8305};

constexpr uint16_t C2SpeedFromFinetune(uint8_t nibble) {
    return finetuneTable[nibble & 15];
}

}  // namespace zirk
