/*
 * Resets the program's state, claims DOS memory, puts the break guard in place and plays names
 * from the source one after another until none is left. Each module is loaded, shown, played and
 * freed before the next name is fetched. Failures arrive through one shared error variable, and
 * any error found there ends the whole run.
 */
#include "driver/zirk_main.h"

#include <cstdio>

#include "display/font_buffer.h"
#include "display/screen.h"
#include "display/status.h"
#include "display/version.h"
#include "driver/break_guard.h"
#include "driver/dos_memory.h"
#include "driver/dos_shell.h"
#include "driver/driver_state.h"
#include "driver/errors.h"
#include "driver/main_loop.h"
#include "driver/module_source.h"
#include "engine/engine.h"
#include "engine/player.h"
#include "gus/card.h"
#include "module/loader.h"
#include "module/s3m_loader.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace zirk {
namespace {

// "Loading....: " (13), the name (127) and four blanks.
constexpr size_t LOADING_TEXT_SIZE = 145;
constexpr int LOADING_ROW = 3;
constexpr int LOADING_COLUMN = 2;

void ExitOnError() {
    if (lastError != ERR_OK) ReportErrorAndExit();
}

void PlayModule() {
    CompleteModuleName();
    ShowLoadingLine();
    currentModule = LoadModule(moduleName);
    // Must precede the next line, which reads through the module pointer.
    ExitOnError();
    SetupScreen(currentModule->channelCount);
    ShowModuleInfo();
    // The previous module may have had more channels: a selection of 7 would lie outside a module
    // with 4.
    selectedChannel = 0;
    StartPlaying(currentModule);
    ExitOnError();
    ShowCardInfo();
    RunMainLoop();
    // Playing ends before the module is freed, as the engine was given this same pointer.
    StopPlaying();
    ExitOnError();
    FreeModule(currentModule);
    currentModule = nullptr;
}

}  // namespace

void ResetProgram() {
    if (player.playing) StopPlaying();
    ResetPlayer();
    ResetStatusState();
    ResetGusCard();
    ResetModuleSource();
    ResetBreakGuard();
    ResetDosShell();
    screenActive = 0;
    // The pointers are dropped, not freed; freeing is the exit handler's work.
    fontBuffer = nullptr;
    realModeCall = {};
    iretBlock = nullptr;
    currentModule = nullptr;
    moduleName[0] = '\0';
    selectedChannel = 0;
    quitAll = 0;
    kbdFlags = nullptr;
    maxChannelSeen = 0;
    lastError = ERR_OK;
}

void ShowLoadingLine() {
    if (!screenActive) {
        platform::Print("Loading %s\n", moduleName);
        return;
    }
    // Later modules: on the previous module's screen, characters only; a long name runs on
    // into the next row rather than being clipped.
    char text[LOADING_TEXT_SIZE];
    // 13 + 127 + 4 characters and the terminator make 145, so the longest name fits uncut.
    std::snprintf(text, sizeof text, "Loading....: %s    ", moduleName);
    PutText(LOADING_ROW, LOADING_COLUMN, text);
}

int ZirkMain(int argc, char** argv) {
    ResetProgram();
    platform::Print("\nZIRK v%s (Zirkophone)\n", versionString);
    kbdFlags = platform::Linear(platform::KEYBOARD_FLAGS_ADDRESS);
    // Must come before the guard, which points the vectors at the byte allocated here.
    AllocateDosBlocks();
    InstallBreakGuard();
    if (argc != 2) PrintUsageAndExit();
    OpenModuleSource(argv[1]);

    // The test comes last because opening the source has already supplied the first name.
    do {
        PlayModule();
    } while (NextModuleName());

    RestoreScreen();
    platform::Print("ZIRK v%s (Zirkophone) by the ZIRK developers. Thanks for listening!\n",
                    versionString);
    return EXIT_STATUS_OK;
}

}  // namespace zirk
