// The platform's own state for the bound machine: the DOS, DPMI and BIOS bookkeeping that sits
// between the program and the emulated hardware. Internal to the platform.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/binding.h"
#include "platform/interrupts.h"

namespace platform::detail {

// The program's flat code selector and the DPMI host's own, for handlers it supplies itself.
inline constexpr uint16_t PROGRAM_CODE_SELECTOR = 0x0168;
inline constexpr uint16_t HOST_CODE_SELECTOR = 0x0008;

// Conventional memory that DPMI 0100h hands out: between the program's image and video memory.
inline constexpr uint16_t DOS_HEAP_FIRST_SEGMENT = 0x1000;
inline constexpr uint16_t DOS_HEAP_END_SEGMENT = 0xA000;
inline constexpr uint16_t FIRST_DOS_BLOCK_SELECTOR = 0x0200;

// Where DOS keeps its break handlers and the default transfer area (in the program's PSP).
inline constexpr uint16_t DOS_KERNEL_SEGMENT = 0x0070;
inline constexpr uint16_t DOS_CTRL_C_HANDLER_OFFSET = 0x0100;
inline constexpr uint16_t DOS_CTRL_BREAK_HANDLER_OFFSET = 0x0110;
inline constexpr uint16_t PSP_SEGMENT = 0x0900;
inline constexpr uint16_t DEFAULT_DTA_OFFSET = 0x0080;
inline constexpr uint8_t IRET_OPCODE = 0xCF;
inline constexpr int DRIVE_C = 2;

struct DosBlock {
    uint16_t segment;
    uint16_t paragraphs;
    uint16_t selector;
};

struct Search {
    std::vector<std::string> names;
    size_t next = 0;
};

struct State {
    machine::Machine* machine = nullptr;
    HostServices* host = nullptr;

    bool interruptsEnabled = true;

    std::vector<std::string> ownedEnvironment;  // the strings of the start-up environment
    std::vector<const char*> environment;       // entries "NAME=value"

    std::vector<void (*)()> exitHandlers;
    bool exiting = false;

    std::array<FarHandler, 256> protectedVectors{};
    std::vector<InterruptHandler> handlers;  // a handler's offset is its index + 1

    std::vector<DosBlock> dosBlocks;  // sorted by segment
    uint16_t nextSelector = FIRST_DOS_BLOCK_SELECTOR;

    uint16_t dtaSegment = PSP_SEGMENT;
    uint16_t dtaOffset = DEFAULT_DTA_OFFSET;

    std::vector<Search> searches;

    // Host directories too long for a DOS path, by alias number - 1 (see HostPathOf).
    std::vector<std::string> longDirectories;

    std::string lastDataFile;  // LastDataFileOpened
};

// The one platform state, defined in state.cpp; every port access reaches it.
extern State state;
inline State& S() {
    return state;
}

// Delivers every due interrupt when the interrupt flag is set.
void DeliverInterrupts();

// The host path of a DOS name. A name may begin with the alias that DOS 47h gave for a directory
// whose path is too long for DOS (C:\~LONG~1 and so on); it stands for that directory.
std::string HostPathOf(const std::string& dosName);

// DOS function dispatch, shared by INT 21h from protected mode and DPMI 0300h.
struct DosRegs {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint16_t ds, es;
    bool carry;
    void* buffer;
};
void DosFunction(DosRegs& regs);

// Interrupt 23h (Ctrl+C) and 1Bh (Ctrl+Break) through the real-mode vector table: a vector that
// points at an IRET does nothing; DOS's own handlers end the program.
void RaiseBreakInterrupt(uint8_t vector);

uint32_t RealModeVector(uint8_t vector);
void SetRealModeVector(uint8_t vector, uint32_t segmentOffset);

}  // namespace platform::detail
