/*
 * Resets the platform's one shared state, ties it to a machine and a host, and runs a program
 * entry on top of them. Bind has to come first, because the accessors and RunProgram's exit path
 * all work on the state it fills in. Control leaves the program as a thrown ProgramExit, which
 * RunProgram catches and turns back into a plain status.
 */
#include "platform/binding.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/state.h"

namespace platform {

using detail::S;

void Bind(machine::Machine* machine, HostServices* host, std::vector<std::string> environment) {
    detail::State& s = S();
    s = detail::State{};
    s.machine = machine;
    s.host = host;
    s.ownedEnvironment = std::move(environment);
    // These pointers reach into the strings of ownedEnvironment, so they are taken after the move,
    // and that vector must not change while they are in use.
    for (const std::string& entry : s.ownedEnvironment) s.environment.push_back(entry.c_str());
    for (int v = 0; v < 256; ++v) {
        s.protectedVectors[v] = {detail::HOST_CODE_SELECTOR, static_cast<uint32_t>(v)};
    }
    if (!machine) return;
    // DOS's own break handlers: a byte that is not an IRET marks them as the terminating kind.
    uint8_t* kernel = Linear(detail::DOS_KERNEL_SEGMENT * 16u);
    kernel[detail::DOS_CTRL_C_HANDLER_OFFSET] = 0xFB;
    kernel[detail::DOS_CTRL_BREAK_HANDLER_OFFSET] = 0xFB;
    detail::SetRealModeVector(
        0x23, (detail::DOS_KERNEL_SEGMENT << 16) | detail::DOS_CTRL_C_HANDLER_OFFSET);
    detail::SetRealModeVector(
        0x1B, (detail::DOS_KERNEL_SEGMENT << 16) | detail::DOS_CTRL_BREAK_HANDLER_OFFSET);
}

machine::Machine& CurrentMachine() {
    return *S().machine;
}
HostServices& CurrentHost() {
    return *S().host;
}

std::vector<std::string> EnvironmentSnapshot() {
    std::vector<std::string> entries;
    for (const char* entry : S().environment) entries.emplace_back(entry);
    return entries;
}

void PressCtrlBreak() {
    detail::RaiseBreakInterrupt(0x1B);
}

int RunProgram(int (*entry)(int, char**), int argc, char** argv) {
    int status = 0;
    try {
        status = entry(argc, argv);
        // Exit throws and does not return, so an entry that simply returns still runs the exit
        // handlers.
        Exit(status);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    return status;
}

}  // namespace platform
