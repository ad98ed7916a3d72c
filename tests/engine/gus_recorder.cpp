/*
 * Defines the card functions that the engine calls, under the driver's own names, so that a test
 * program linked with them records each call in the shared gusRecorder, which ResetGusRecorder
 * returns to its defaults, and touches no card.
 */
#include "gus_recorder.h"

#include "gus/gus.h"

namespace zirk {

namespace enginetest {
GusRecorder gusRecorder;
void ResetGusRecorder() {
    gusRecorder = GusRecorder{};
}
}  // namespace enginetest

using enginetest::gusRecorder;

bool GusStart() {
    ++gusRecorder.startCalls;
    gusRecorder.tempoAtStart = player.tempo;
    // Starts from the module alone; one null channel in the loop then turns it false.
    gusRecorder.channelsReadyAtStart = player.module != nullptr;
    for (uint16_t i = 0; i < player.channelCount; ++i) {
        if (player.channels[i] == nullptr) {
            gusRecorder.channelsReadyAtStart = false;
        } else {
            gusRecorder.pansAtStart[i] = player.channels[i]->pan;
        }
    }
    if (!gusRecorder.startSucceeds) {
        lastError = gusRecorder.startError;
        return false;
    }
    return true;
}

void GusStop() {
    ++gusRecorder.stopCalls;
    gusRecorder.channelsPresentAtStop = player.channelCount == 0 || player.channels[0] != nullptr;
}

void StopVoicesForNewNotes(Channel* const* channels, uint32_t count) {
    for (uint32_t i = 0; i < count && i < MAX_CHANNELS; ++i) {
        if (channels[i]->retrigger) ++gusRecorder.retriggersBeforeUpdates[i];
    }
}

void UpdateVoice(uint32_t voice, Channel& channel) {
    ++gusRecorder.voiceUpdates;
    if (voice < MAX_CHANNELS) {
        // Copied before the flag is cleared below, so lastVoice keeps the retrigger value the
        // engine sent.
        gusRecorder.lastVoice[voice] = channel;
        if (channel.retrigger) ++gusRecorder.retriggers[voice];
    }
    channel.retrigger = 0;
}

void SetTimerTempo(uint8_t bpm) {
    ++gusRecorder.tempoCalls;
    gusRecorder.lastTempo = bpm;
}

}  // namespace zirk
