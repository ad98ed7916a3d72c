// The DOS services' numbers, as the program calls them and the platform answers them: the
// function numbers of interrupt 21h (AH) and the error codes returned in AX with the carry set.
#pragma once

#include <cstdint>

namespace platform::dos {

inline constexpr uint8_t READ_CHAR = 0x08;
inline constexpr uint8_t CHAR_READY = 0x0B;
inline constexpr uint8_t SELECT_DRIVE = 0x0E;
inline constexpr uint8_t GET_DRIVE = 0x19;
inline constexpr uint8_t SET_TRANSFER_AREA = 0x1A;
inline constexpr uint8_t GET_TRANSFER_AREA = 0x2F;
inline constexpr uint8_t CHANGE_DIRECTORY = 0x3B;
inline constexpr uint8_t GET_DIRECTORY = 0x47;

// AX for a call of `function` with AL = 0.
constexpr uint32_t Ax(uint8_t function) {
    return uint32_t{function} << 8;
}

inline constexpr uint16_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint16_t ERROR_INVALID_DRIVE = 15;

}  // namespace platform::dos
