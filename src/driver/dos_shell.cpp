/*
 * Leaves the status screen for a command interpreter, waits until it ends, then undoes what it may
 * have changed. Drive and transfer area are kept in locals, the directory in a global buffer. DOS
 * calls that return or take real-mode segments share one register block, so each result must be
 * copied out before the next call.
 */
#include "driver/dos_shell.h"

#include <cstdio>
#include <cstring>

#include "display/font_buffer.h"
#include "display/screen.h"
#include "display/status.h"
#include "driver/break_guard.h"
#include "driver/driver_state.h"
#include "engine/player.h"
#include "platform/dos.h"
#include "platform/dos_numbers.h"
#include "platform/dpmi_numbers.h"
#include "platform/interrupts.h"

namespace zirk {

uint8_t promptSet = 0;
char shellPath[SHELL_PATH_SIZE] = {};
char promptEntry[PROMPT_ENTRY_SIZE] = {};
char savedDirectory[SAVED_DIRECTORY_SIZE] = {};

namespace {

struct TransferArea {
    uint16_t segment;
    uint16_t offset;
};

void DosCall(platform::Regs& regs) {
    platform::Int386(platform::DOS_INTERRUPT, regs);
}

// DOS 2Fh and 1Ah deal in real-mode addresses, so they go through the DPMI host.
void RealModeDosCall() {
    platform::Regs regs;
    regs.eax = platform::dpmi::SIMULATE_REAL_MODE_INTERRUPT;
    regs.ebx = platform::DOS_INTERRUPT;
    regs.ecx = 0;  // no stack words
    regs.buffer = &realModeCall;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
}

uint8_t SaveDriveAndDirectory() {
    platform::Regs regs;
    regs.eax = platform::dos::Ax(platform::dos::GET_DRIVE);
    DosCall(regs);
    uint8_t drive = platform::Low8(regs.eax);
    std::memset(savedDirectory, 0, sizeof savedDirectory);
    // DOS numbers drives from 0, so 2 gives "C:\".
    savedDirectory[0] = static_cast<char>('A' + drive);
    savedDirectory[1] = ':';
    savedDirectory[2] = '\\';
    regs = {};
    regs.eax = platform::dos::Ax(platform::dos::GET_DIRECTORY);
    regs.edx = 0;  // the current drive
    // DOS returns the path without drive or leading backslash, so it goes behind the three
    // characters set above, leaving 64 of the 67 bytes for it.
    regs.buffer = savedDirectory + 3;
    DosCall(regs);
    savedDirectory[SAVED_DIRECTORY_SIZE - 1] = '\0';
    return drive;
}

void RestoreDriveAndDirectory(uint8_t drive) {
    platform::Regs regs;
    // Both calls are needed: changing to a path that names a drive sets that drive's directory but
    // does not make the drive current.
    regs.eax = platform::dos::Ax(platform::dos::SELECT_DRIVE);
    regs.edx = drive;
    DosCall(regs);
    regs = {};
    regs.eax = platform::dos::Ax(platform::dos::CHANGE_DIRECTORY);
    regs.buffer = savedDirectory;
    DosCall(regs);
}

TransferArea SaveTransferArea() {
    realModeCall.eax = platform::dos::Ax(platform::dos::GET_TRANSFER_AREA);
    RealModeDosCall();
    // Function 2Fh answers in ES:BX; its counterpart 1Ah takes the address in DS:DX.
    return {realModeCall.es, platform::Low16(realModeCall.ebx)};
}

void RestoreTransferArea(TransferArea area) {
    realModeCall.eax = platform::dos::Ax(platform::dos::SET_TRANSFER_AREA);
    realModeCall.ds = area.segment;
    realModeCall.edx = area.offset;
    RealModeDosCall();
}

}  // namespace

void ChooseShellPath() {
    const char* comspec = platform::GetEnv("COMSPEC");
    // A path of 128 characters still fits with its terminator; one of 129 falls back to the
    // default.
    if (comspec == nullptr || std::strlen(comspec) >= SHELL_PATH_SIZE) comspec = DEFAULT_SHELL;
    std::snprintf(shellPath, sizeof shellPath, "%s", comspec);
}

void SetShellPrompt() {
    if (promptSet) return;
    // Set before the attempt, so a prompt that proves too long is not tried again at the next
    // shell.
    promptSet = 1;
    const char* prompt = platform::GetEnv("PROMPT");
    if (prompt == nullptr) prompt = DEFAULT_PROMPT;
    int length = std::snprintf(promptEntry, sizeof promptEntry, "%s%s", PROMPT_PREFIX, prompt);
    // snprintf returns the length it wanted to write, terminator excluded, so a result of 129 or
    // more means the entry was cut.
    if (length < 0 || static_cast<size_t>(length) >= sizeof promptEntry) {
        promptEntry[0] = '\0';  // the user's own prompt stays rather than a cut one
        return;
    }
    platform::PutEnv(promptEntry);
}

// Runs inside the key handler, so the main loop stands still and the status panel is not updated
// until the shell ends.
void RunDosShell() {
    player.inShell = 1;
    ChooseShellPath();
    SetShellPrompt();
    // Text mode must be back before the shell or the line below prints anything.
    RestoreScreen();
    uint8_t drive = SaveDriveAndDirectory();
    TransferArea transferArea = SaveTransferArea();
    platform::Print("Executing: %s\n", shellPath);

    RemoveBreakGuard();
    platform::SpawnWait(shellPath);  // a shell that cannot start simply returns at once
    InstallBreakGuard();

    RestoreTransferArea(transferArea);
    RestoreDriveAndDirectory(drive);
    // The status screen is built from the module's channel count, so without a module there is
    // nothing to redraw.
    if (currentModule != nullptr) {
        SetupScreen(currentModule->channelCount);
        ShowModuleInfo();
        ShowCardInfo();
    }
    player.inShell = 0;
}

void ResetDosShell() {
    promptSet = 0;
    shellPath[0] = '\0';
    promptEntry[0] = '\0';
    savedDirectory[0] = '\0';
}

}  // namespace zirk
