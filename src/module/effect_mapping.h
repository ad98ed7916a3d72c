// The files' effect commands translated once, at load time, into EffectCodes with their
// parameters in the form the engine expects.
#pragma once

#include <cstdint>

#include "module/model.h"

namespace zirk {

struct MappedEffect {
    uint8_t effect;  // EffectCode
    uint8_t param;
    friend bool operator==(const MappedEffect&, const MappedEffect&) = default;
};

// A ProTracker effect number 0..F with its parameter byte.
MappedEffect MapModEffect(uint8_t number, uint8_t param);
// A Scream Tracker 3 command byte (1..26 = A..Z, 255 = like W) with its parameter byte.
MappedEffect MapS3mCommand(uint8_t command, uint8_t param);

}  // namespace zirk
