// A recording stand-in for the card entry points the engine calls, so the engine's tests
// run without the GUS driver: it notes every call and what the engine had prepared by then.
#pragma once

#include <array>
#include <cstdint>

#include "driver/errors.h"
#include "engine/player.h"

namespace zirk::enginetest {

struct GusRecorder {
    // GusStart: whether it succeeds, the code it stores when it fails, and what it found.
    bool startSucceeds = true;
    ErrorCode startError = ERR_GUS_NOT_FOUND;
    int startCalls = 0;
    uint16_t tempoAtStart = 0;
    std::array<uint8_t, MAX_CHANNELS> pansAtStart{};
    bool channelsReadyAtStart = false;

    int stopCalls = 0;
    bool channelsPresentAtStop = false;

    // StopVoicesForNewNotes: the new notes it was shown, per voice, before the voice updates.
    std::array<uint32_t, MAX_CHANNELS> retriggersBeforeUpdates{};
    // UpdateVoice: the channel as each voice last received it (the stand-in then clears the
    // retrigger flag, as the card's voice update does).
    uint32_t voiceUpdates = 0;
    std::array<Channel, MAX_CHANNELS> lastVoice{};
    std::array<uint32_t, MAX_CHANNELS> retriggers{};

    int tempoCalls = 0;
    uint8_t lastTempo = 0;
};

extern GusRecorder gusRecorder;
void ResetGusRecorder();

}  // namespace zirk::enginetest
