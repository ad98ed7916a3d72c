// The one Player, and the start and stop of a module's playback.
#include <algorithm>
#include <new>

#include "driver/errors.h"
#include "engine/engine.h"
#include "engine/song_flow.h"
#include "gus/gus.h"

namespace zirk {

namespace {

void ReleaseChannels() {
    for (Channel*& channel : player.channels) {
        delete channel;
        channel = nullptr;
    }
}

// Channels are allocated all or none: a failed start leaves nothing allocated behind, and records
// left by an earlier start whose card failed are released first.
bool AllocateChannels(const Module& module, uint16_t count) {
    ReleaseChannels();
    for (uint16_t i = 0; i < count; ++i) {
        Channel* channel = new (std::nothrow) Channel{};
        if (channel == nullptr) {
            ReleaseChannels();
            return false;
        }
        channel->instrument = NO_INSTRUMENT;
        channel->pan = module.channelPan[i];
        player.channels[i] = channel;
    }
    return true;
}

Player InitialPlayer() {
    Player initial{};
    initial.masterVolume = INITIAL_MASTER_VOLUME;
    return initial;
}
}  // namespace

Player player = InitialPlayer();

void ResetPlayer() {
    ReleaseChannels();
    player = InitialPlayer();
}

void StartPlaying(const Module* module) {
    lastError = ERR_ALREADY_PLAYING;
    if (player.playing) return;
    player.stopRequested = 0;
    lastError = ERR_NOTHING_TO_PLAY;
    if (module == nullptr) return;

    // The channel table has MAX_CHANNELS slots, whatever a damaged header claims.
    const auto channelCount =
        static_cast<uint16_t>(std::min<int>(module->channelCount, MAX_CHANNELS));
    lastError = ERR_ALLOC_CHANNELS;
    if (!AllocateChannels(*module, channelCount)) return;

    StartSong(player, *module);

    if (!GusStart()) return;
    player.playing = 1;
    lastError = ERR_OK;
}

void StopPlaying() {
    lastError = ERR_NOTHING_TO_STOP;
    if (!player.playing) return;
    lastError = ERR_OK;
    // The tick reads the channels: the interrupt must be gone before they are.
    GusStop();
    ReleaseChannels();
    player.module = nullptr;
    player.playing = 0;
}

}  // namespace zirk
