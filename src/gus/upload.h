// Copying the module's samples into sound memory and recording where each one lies.
#pragma once

#include <cstdint>

#include "gus/card.h"
#include "module/model.h"

namespace zirk {

// Room after each sample for the bytes the voice reads past its end while interpolating.
inline constexpr uint32_t SAMPLE_TAIL_BYTES = 16;
inline constexpr uint32_t SILENCE_BLOCK_BYTES = 32;
// Sample data is signed, so zero is the level of silence.
inline constexpr uint8_t SILENCE_BYTE = 0x00;

// The block every instrument without a playable sample points at.
extern uint32_t silenceBlock;

inline CardSample SilentCardSample() {
    return {silenceBlock, silenceBlock, silenceBlock, 0x00};
}

// Uploads the first sample of every instrument of the player's module.
void UploadSamples();

}  // namespace zirk
