/*
 * Brings the program's globals back to their start values between runs in one process: playback is
 * stopped, the reset functions run, and the remaining globals are assigned directly.
 */
#include "support/program_state.h"

#include "display/screen.h"
#include "display/status.h"
#include "driver/break_guard.h"
#include "driver/dos_memory.h"
#include "driver/dos_shell.h"
#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/module_source.h"
#include "engine/engine.h"
#include "engine/player.h"
#include "gus/card.h"

namespace zirk::testkit {

void ResetProgramState() {
    // The flag is read before ResetPlayer and ResetGusCard run, so the stop still works on the
    // state the last run left.
    if (player.playing) StopPlaying();
    ResetPlayer();
    ResetStatusState();
    ResetGusCard();
    screenActive = 0;
    ResetModuleSource();
    ResetBreakGuard();
    ResetDosShell();
    currentModule = nullptr;
    moduleName[0] = '\0';
    selectedChannel = 0;
    quitAll = 0;
    kbdFlags = nullptr;
    iretBlock = nullptr;
    lastError = ERR_OK;
}

}  // namespace zirk::testkit
