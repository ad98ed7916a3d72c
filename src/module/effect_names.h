// Display texts of the effect codes, as the status panel shows a channel's current effect.
#pragma once

#include <array>
#include <string_view>

#include "module/model.h"

namespace zirk {

inline constexpr int EFFECT_NAME_LENGTH = 22;

// Each text is exactly 22 characters, blank-padded; the blank codes show 22 blanks.
inline constexpr auto effectNames = std::to_array<const char*>({
    "                      ",  // FX_NONE
    "Arpeggio              ", "Slide Up              ", "Slide Down            ",
    "Slide to Note         ", "Vibrato               ", "Slide Note + Volume   ",
    "Vibrato + Volume Slide", "Tremolo               ",
    "                      ",  // FX_BLANK_9
    "Sample Offset         ", "Volume Slide          ", "Position Jump         ",
    "Set Volume            ", "Pattern Break         ",
    "                      ",  // FX_BLANK_15
    "Set Tempo             ", "Set Filter (ignored)  ", "Fine Slide Up         ",
    "Fine Slide Down       ", "Glissando Control     ", "Set Vibrato Waveform  ",
    "Set Finetune          ", "Set/Jump to Loop      ", "Set Tremolo Waveform  ",
    "                      ",  // FX_BLANK_25
    "Retrig Note           ", "Fine Volume Slide Up  ", "Fine Volume Slide Down",
    "Note Cut              ", "Note Delay            ", "Pattern Delay         ",
    "Invert Loop (ignored) ", "Set BPM               ",
    "                      ",  // FX_KEEP_EFFECT
    "Extra Fine Slide Up   ", "Extra Fine Slide Down ", "Tremor                ",
    "S3M Sample Offset     ", "Retrig Note + Volume  ", "Fine Vibrato          ",
    "Set Global Volume     ", "Set Channel Pan       ",
});
// One name per code, no more and no fewer: a code past the table would read outside it.
static_assert(effectNames.size() == EFFECT_CODE_COUNT, "every effect code has its name");

constexpr bool AllEffectNamesHaveDisplayWidth() {
    for (const char* name : effectNames) {
        if (std::string_view(name).size() != EFFECT_NAME_LENGTH) return false;
    }
    return true;
}
static_assert(AllEffectNamesHaveDisplayWidth(), "every effect name fills the 22-column field");

}  // namespace zirk
