// The GF1 synthesizer of the Gravis Ultrasound: port offsets, register numbers and bit meanings.
// Shared by the driver that programs the card and the emulated chip that answers it.
#pragma once

#include <cstdint>

namespace hw::gf1 {

// Port offsets from the base port (2x0).
inline constexpr uint16_t PORT_MIX_CONTROL = 0x000;
inline constexpr uint16_t PORT_IRQ_STATUS = 0x006;
inline constexpr uint16_t PORT_TIMER_CONTROL = 0x008;
inline constexpr uint16_t PORT_TIMER_DATA = 0x009;
inline constexpr uint16_t PORT_IRQ_DMA_LATCH = 0x00B;
inline constexpr uint16_t PORT_VOICE_SELECT = 0x102;
inline constexpr uint16_t PORT_REGISTER_SELECT = 0x103;
inline constexpr uint16_t PORT_DATA_LOW = 0x104;
inline constexpr uint16_t PORT_DATA_HIGH = 0x105;
inline constexpr uint16_t PORT_DRAM_DATA = 0x107;
inline constexpr uint16_t PORT_SPAN = 0x110;  // the card answers base .. base + 10Fh

// Mix control (2x0, write).
inline constexpr uint8_t MIX_LINE_IN_OFF = 0x01;
inline constexpr uint8_t MIX_LINE_OUT_OFF = 0x02;
inline constexpr uint8_t MIX_LATCHES_ENABLE = 0x08;

// IRQ status (2x6, read).
inline constexpr uint8_t IRQ_STATUS_TIMER1 = 0x04;
inline constexpr uint8_t IRQ_STATUS_TIMER2 = 0x08;
inline constexpr uint8_t IRQ_STATUS_WAVE = 0x20;
inline constexpr uint8_t IRQ_STATUS_RAMP = 0x40;
inline constexpr uint8_t IRQ_STATUS_DMA_TC = 0x80;

// Timer control (2x8 index 4, then a write to 2x9).
inline constexpr uint8_t TIMER_INDEX_CONTROL = 0x04;
inline constexpr uint8_t TIMER_DATA_RESET_FLAGS = 0x80;
inline constexpr uint8_t TIMER_DATA_MASK_TIMER1 = 0x40;
inline constexpr uint8_t TIMER_DATA_MASK_TIMER2 = 0x20;
inline constexpr uint8_t TIMER_DATA_START_TIMER1 = 0x01;
inline constexpr uint8_t TIMER_DATA_START_TIMER2 = 0x02;
// Reading 2x8.
inline constexpr uint8_t TIMER_STATUS_ANY = 0x80;
inline constexpr uint8_t TIMER_STATUS_TIMER1 = 0x40;
inline constexpr uint8_t TIMER_STATUS_TIMER2 = 0x20;

// Voice registers (write numbers; read number = write number + READ_OFFSET).
inline constexpr uint8_t REG_VOICE_CONTROL = 0x00;
inline constexpr uint8_t REG_FREQUENCY = 0x01;
inline constexpr uint8_t REG_START_HIGH = 0x02;
inline constexpr uint8_t REG_START_LOW = 0x03;
inline constexpr uint8_t REG_END_HIGH = 0x04;
inline constexpr uint8_t REG_END_LOW = 0x05;
inline constexpr uint8_t REG_RAMP_RATE = 0x06;
inline constexpr uint8_t REG_RAMP_START = 0x07;
inline constexpr uint8_t REG_RAMP_END = 0x08;
inline constexpr uint8_t REG_CURRENT_VOLUME = 0x09;
inline constexpr uint8_t REG_CURRENT_HIGH = 0x0A;
inline constexpr uint8_t REG_CURRENT_LOW = 0x0B;
inline constexpr uint8_t REG_PAN = 0x0C;
inline constexpr uint8_t REG_RAMP_CONTROL = 0x0D;
inline constexpr uint8_t READ_OFFSET = 0x80;

// Global registers.
inline constexpr uint8_t REG_ACTIVE_VOICES = 0x0E;
inline constexpr uint8_t REG_DMA_CONTROL = 0x41;
inline constexpr uint8_t REG_DRAM_ADDRESS_LOW = 0x43;
inline constexpr uint8_t REG_DRAM_ADDRESS_HIGH = 0x44;
inline constexpr uint8_t REG_TIMER_CONTROL = 0x45;
inline constexpr uint8_t REG_TIMER1_COUNT = 0x46;
inline constexpr uint8_t REG_TIMER2_COUNT = 0x47;
inline constexpr uint8_t REG_SAMPLING_CONTROL = 0x49;
inline constexpr uint8_t REG_RESET = 0x4C;
inline constexpr uint8_t REG_IRQ_SOURCE = 0x8F;  // read: acknowledges one voice's IRQ

// Voice control (0x00) bits.
inline constexpr uint8_t VOICE_STOPPED = 0x01;
inline constexpr uint8_t VOICE_STOP = 0x02;
inline constexpr uint8_t VOICE_16BIT = 0x04;
inline constexpr uint8_t VOICE_LOOP = 0x08;
inline constexpr uint8_t VOICE_BIDIRECTIONAL = 0x10;
inline constexpr uint8_t VOICE_IRQ_ENABLE = 0x20;
inline constexpr uint8_t VOICE_BACKWARD = 0x40;
inline constexpr uint8_t VOICE_IRQ_PENDING = 0x80;

// Volume ramp control (0x0D) bits.
inline constexpr uint8_t RAMP_STOPPED = 0x01;
inline constexpr uint8_t RAMP_STOP = 0x02;
inline constexpr uint8_t RAMP_ROLLOVER = 0x04;
inline constexpr uint8_t RAMP_LOOP = 0x08;
inline constexpr uint8_t RAMP_BIDIRECTIONAL = 0x10;
inline constexpr uint8_t RAMP_IRQ_ENABLE = 0x20;
inline constexpr uint8_t RAMP_DECREASING = 0x40;
inline constexpr uint8_t RAMP_IRQ_PENDING = 0x80;

// Active voices (0x0E): written as (n - 1) | 0xC0, n held within 14..32.
inline constexpr uint8_t ACTIVE_VOICES_FIXED_BITS = 0xC0;
inline constexpr uint32_t MIN_ACTIVE_VOICES = 14;
inline constexpr uint32_t MAX_VOICES = 32;
// Output rate in Hz for n active voices: floor(617400 / n).
inline constexpr uint32_t OUTPUT_RATE_NUMERATOR = 617400;

// Timer control (0x45) bits.
inline constexpr uint8_t TIMER1_IRQ_ENABLE = 0x04;
inline constexpr uint8_t TIMER2_IRQ_ENABLE = 0x08;

// Reset (0x4C) bits.
inline constexpr uint8_t RESET_RUN = 0x01;
inline constexpr uint8_t RESET_DAC_ENABLE = 0x02;
inline constexpr uint8_t RESET_IRQ_ENABLE = 0x04;

// Timer resolutions.
inline constexpr uint32_t TIMER1_STEP_NS = 80000;
inline constexpr uint32_t TIMER2_STEP_NS = 320000;

// Sound memory.
inline constexpr uint32_t DRAM_MAX_BYTES = 1024 * 1024;
inline constexpr uint32_t DRAM_BANK_BYTES = 256 * 1024;

}  // namespace hw::gf1
