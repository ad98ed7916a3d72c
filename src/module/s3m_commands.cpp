// Scream Tracker 3 commands into EffectCodes.
#include "module/effect_mapping.h"

namespace zirk {
namespace {

constexpr uint8_t Command(char letter) {
    return static_cast<uint8_t>(letter - 'A' + 1);
}

// D, E and F share one encoding: xF and Fy are the fine forms, Ey the extra-fine one.
MappedEffect MapVolumeSlide(uint8_t v) {
    if (v > 0xF0) return {FX_FINE_VOLUME_DOWN, static_cast<uint8_t>(v & 0x0F)};
    if ((v & 0x0F) == 0x0F) return {FX_FINE_VOLUME_UP, static_cast<uint8_t>(v >> 4)};
    return {FX_VOLUME_SLIDE, v};
}

MappedEffect MapPitchSlide(uint8_t v, EffectCode fine, EffectCode extraFine, EffectCode plain) {
    if (v > 0xF0) return {fine, static_cast<uint8_t>(v & 0x0F)};
    if (v > 0xE0) return {extraFine, static_cast<uint8_t>(v & 0x0F)};
    return {plain, v};
}

MappedEffect MapSpecial(uint8_t v) {
    const uint8_t y = v & 0x0F;
    switch (v >> 4) {
        case 0x0: return {FX_SET_FILTER, y};
        case 0x1: return {FX_GLISSANDO, y};
        // S3M finetune 8 is the unaltered pitch, which is entry 0 of the finetune table.
        case 0x2: return {FX_SET_FINETUNE, static_cast<uint8_t>((y + 8) & 0x0F)};
        case 0x3: return {FX_VIBRATO_WAVEFORM, y};
        case 0x4: return {FX_TREMOLO_WAVEFORM, y};
        case 0x8: return {FX_SET_CHANNEL_PAN, y};
        case 0xB: return {FX_PATTERN_LOOP, y};
        case 0xC: return {FX_NOTE_CUT, y};
        case 0xD: return {FX_NOTE_DELAY, y};
        case 0xE: return {FX_PATTERN_DELAY, y};
        default: return {FX_NONE, y};  // S5x, S6x, S7x, S9x, SAx, SFx
    }
}

}  // namespace

MappedEffect MapS3mCommand(uint8_t command, uint8_t v) {
    if (command == 255) command = Command('W');
    switch (command) {
        case Command('A'): return {FX_SET_TEMPO, v};
        case Command('B'): return {FX_POSITION_JUMP, v};
        case Command('C'): return {FX_PATTERN_BREAK, v};
        case Command('D'): return MapVolumeSlide(v);
        case Command('E'):
            return MapPitchSlide(v, FX_FINE_SLIDE_DOWN, FX_EXTRA_FINE_SLIDE_DOWN, FX_SLIDE_DOWN);
        case Command('F'):
            return MapPitchSlide(v, FX_FINE_SLIDE_UP, FX_EXTRA_FINE_SLIDE_UP, FX_SLIDE_UP);
        case Command('G'): return {FX_SLIDE_TO_NOTE, v};
        case Command('H'): return {FX_VIBRATO, v};
        case Command('I'): return {FX_TREMOR, v};
        case Command('J'): return {FX_ARPEGGIO, v};
        case Command('K'): return {FX_VIBRATO_VOLUME, v};
        case Command('L'): return {FX_SLIDE_NOTE_VOLUME, v};
        case Command('O'): return {FX_S3M_SAMPLE_OFFSET, v};
        case Command('Q'): return {FX_RETRIG_VOLUME, v};
        case Command('R'): return {FX_TREMOLO, v};
        case Command('S'): return MapSpecial(v);
        // The tempo command's bound is decimal: 20 and below set nothing.
        case Command('T'): return {v > 20 ? FX_SET_BPM : FX_NONE, v};
        case Command('U'): return {FX_FINE_VIBRATO, v};
        case Command('V'): return {FX_SET_GLOBAL_VOLUME, v};
        case Command('W'): return {FX_KEEP_EFFECT, v};
        default: return {FX_NONE, v};  // M, N, P, X, Y, Z, 0 and the bytes 27 to 254
    }
}

}  // namespace zirk
