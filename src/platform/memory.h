// The first megabyte, addressed at its physical addresses.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t CONVENTIONAL_MEMORY_SIZE = 0x100000;
inline constexpr uint32_t TEXT_MEMORY_ADDRESS = 0xB8000;
inline constexpr uint32_t KEYBOARD_FLAGS_ADDRESS = 0x417;
inline constexpr uint8_t KEYBOARD_FLAG_CTRL = 0x04;
// The BIOS timer tick count, 32 bits, advanced 18.2 times a second.
inline constexpr uint32_t BIOS_TICK_COUNT_ADDRESS = 0x46C;

// A pointer to linear address `address` of conventional memory (below 1 MiB).
uint8_t* Linear(uint32_t address);

}  // namespace platform
