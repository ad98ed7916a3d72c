// The DPMI services' numbers, as the program calls them and the platform answers them: the
// function numbers of interrupt 31h (AX) and the error codes returned in AX with the carry set.
#pragma once

#include <cstdint>

namespace platform::dpmi {

inline constexpr uint16_t ALLOCATE_DOS_MEMORY = 0x0100;
inline constexpr uint16_t FREE_DOS_MEMORY = 0x0101;
inline constexpr uint16_t GET_REAL_MODE_VECTOR = 0x0200;
inline constexpr uint16_t SET_REAL_MODE_VECTOR = 0x0201;
inline constexpr uint16_t GET_PROTECTED_VECTOR = 0x0204;
inline constexpr uint16_t SET_PROTECTED_VECTOR = 0x0205;
inline constexpr uint16_t SIMULATE_REAL_MODE_INTERRUPT = 0x0300;
inline constexpr uint16_t GET_VERSION = 0x0400;

inline constexpr uint16_t ERROR_INSUFFICIENT_MEMORY = 0x8013;
inline constexpr uint16_t ERROR_INVALID_SELECTOR = 0x8022;

}  // namespace platform::dpmi
