/*
 * Looks up a key code and carries out its action by changing the shared player and driver state.
 * Stopping only raises flags, which the main loop and the name source test later, while the shell
 * action does not return until the shell ends.
 */
#include "driver/key_table.h"

#include "driver/dos_shell.h"
#include "driver/driver_state.h"
#include "engine/engine.h"
#include "engine/player.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace zirk {
namespace {

// Zero without a module, which turns the mute and selection keys into no-ops.
int32_t ChannelCount() {
    return currentModule != nullptr ? currentModule->channelCount : 0;
}

void StopModule() {
    player.stopRequested = 1;
    // Ctrl is read from the BIOS flags at this moment, not from the key code.
    if (kbdFlags != nullptr && (*kbdFlags & platform::KEYBOARD_FLAG_CTRL) != 0) quitAll = 1;
}

void ToggleMute() {
    if (selectedChannel < 0 || selectedChannel >= ChannelCount()) return;
    Channel* channel = player.channels[selectedChannel];
    if (channel != nullptr) channel->muted ^= 1;
}

void VolumeUp() {
    uint8_t volume = player.masterVolume;
    // Compared before adding, so the volume stops at the maximum; likewise 0 stays 0 below instead
    // of wrapping to 255.
    player.masterVolume = volume >= MAX_MASTER_VOLUME ? MAX_MASTER_VOLUME : volume + 1;
}

void VolumeDown() {
    uint8_t volume = player.masterVolume;
    player.masterVolume = volume == 0 ? 0 : volume - 1;
}

void SelectPreviousChannel() {
    if (ChannelCount() == 0) return;
    // Wraps around: with 4 channels, up from 0 goes to 3, and down from 3 goes to 0.
    selectedChannel = selectedChannel <= 0 ? ChannelCount() - 1 : selectedChannel - 1;
}

void SelectNextChannel() {
    if (ChannelCount() == 0) return;
    selectedChannel = selectedChannel + 1 >= ChannelCount() ? 0 : selectedChannel + 1;
}

// The song position moves in several fields at once; the tick must not run in between.
void MovePosition(void (*move)()) {
    // The earlier interrupt state is put back rather than interrupts simply being enabled, so a
    // caller that had them off keeps them off.
    platform::InterruptState state = platform::SaveAndDisableInterrupts();
    move();
    platform::RestoreInterrupts(state);
}

}  // namespace

void RunKeyAction(KeyAction action) {
    switch (action) {
        case KeyAction::STOP_MODULE: StopModule(); break;
        case KeyAction::TOGGLE_MUTE: ToggleMute(); break;
        case KeyAction::VOLUME_UP: VolumeUp(); break;
        case KeyAction::VOLUME_DOWN: VolumeDown(); break;
        case KeyAction::SELECT_PREVIOUS_CHANNEL: SelectPreviousChannel(); break;
        case KeyAction::SELECT_NEXT_CHANNEL: SelectNextChannel(); break;
        case KeyAction::PREVIOUS_ROW: MovePosition(PreviousRow); break;
        case KeyAction::NEXT_ROW: MovePosition(NextRow); break;
        case KeyAction::PREVIOUS_ORDER: MovePosition(PreviousOrder); break;
        case KeyAction::NEXT_ORDER: MovePosition(NextOrder); break;
        case KeyAction::DOS_SHELL: RunDosShell(); break;
    }
}

void HandleKey(uint8_t code) {
    if (std::optional<KeyAction> action = FindKeyAction(code)) RunKeyAction(*action);
}

}  // namespace zirk
