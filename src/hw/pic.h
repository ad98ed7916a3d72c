// The two 8259 interrupt controllers of the PC.
#pragma once

#include <cstdint>

namespace hw::pic {

inline constexpr uint16_t MASTER_COMMAND = 0x20;
inline constexpr uint16_t MASTER_DATA = 0x21;
inline constexpr uint16_t SLAVE_COMMAND = 0xA0;
inline constexpr uint16_t SLAVE_DATA = 0xA1;

inline constexpr uint8_t SPECIFIC_EOI = 0x60;  // + line within the controller
inline constexpr uint8_t NONSPECIFIC_EOI = 0x20;
inline constexpr uint8_t CASCADE_LINE = 2;

inline constexpr uint8_t MASTER_BASE_VECTOR = 0x08;
inline constexpr uint8_t SLAVE_BASE_VECTOR = 0x70;

inline constexpr uint16_t PIT_COUNTER0 = 0x40;

}  // namespace hw::pic
