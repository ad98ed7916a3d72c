// DOS functions 0Bh and 08h over the emulated keyboard, and the break interrupts they raise.
#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/state.h"

namespace platform {

using detail::S;

namespace {

constexpr uint8_t CTRL_C = 0x03;
// A program ended by DOS's own Ctrl+C handler reports what a shell shows for an interrupt.
constexpr int EXIT_STATUS_BREAK = 130;

// DOS checks for Ctrl+C before it answers: the key is taken from the buffer and interrupt 23h runs.
void CheckCtrlC() {
    machine::Keyboard& keyboard = S().machine->keyboard;
    while (!keyboard.Empty() && keyboard.Front().code == CTRL_C) {
        keyboard.Pop();
        detail::RaiseBreakInterrupt(0x23);
    }
}

}  // namespace

bool DosCharReady() {
    detail::DeliverInterrupts();
    S().machine->PollKeys();
    CheckCtrlC();
    return !S().machine->keyboard.Empty();
}

uint8_t DosReadChar() {
    while (!DosCharReady()) Halt();
    const machine::KeyPress key = S().machine->keyboard.Pop();
    uint8_t& shift = *Linear(KEYBOARD_FLAGS_ADDRESS);
    shift = key.ctrl ? (shift | KEYBOARD_FLAG_CTRL) : (shift & ~KEYBOARD_FLAG_CTRL);
    return key.code;
}

namespace detail {

void RaiseBreakInterrupt(uint8_t vector) {
    const uint32_t target = RealModeVector(vector);
    const uint32_t linear = ((target >> 16) * 16u + (target & 0xFFFF)) & 0xFFFFF;
    if (*Linear(linear) == IRET_OPCODE) return;
    // DOS's handlers: Ctrl+Break becomes a Ctrl+C, and Ctrl+C ends the program.
    if (vector == 0x1B) {
        RaiseBreakInterrupt(0x23);
        return;
    }
    Print("^C\n");
    Exit(EXIT_STATUS_BREAK);
}

}  // namespace detail
}  // namespace platform
