/*
 * Turns linear addresses into host pointers within the bound machine's memory.
 */
#include "platform/memory.h"

#include "platform/state.h"

using platform::detail::S;

namespace platform {

uint8_t* Linear(uint32_t address) {
    // The mask wraps at 1 MiB: 0x100010 gives byte 0x10.
    return S().machine->memory.data() + (address & (CONVENTIONAL_MEMORY_SIZE - 1));
}

}  // namespace platform
