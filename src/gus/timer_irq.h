// GF1 timer 1 as the tick source, and the card's interrupt line at the 8259 pair and the DPMI host.
#pragma once

#include <array>
#include <cstdint>

#include "gus/card.h"
#include "hw/gf1.h"
#include "hw/pic.h"

namespace zirk {

// Timer 1 counts 80 us steps; 31250 of them make 2.5 s, the tick period of 1 beat per minute.
inline constexpr uint32_t TIMER1_STEPS_PER_BPM_TICK = 31250;
inline constexpr uint32_t MAX_TIMER_COUNT = 255;

struct TimerSetting {
    uint32_t count;    // timer 1 steps between interrupts
    uint32_t divider;  // interrupts per engine tick
};

// Halves the count until the 8-bit timer can hold it; the divider makes up for each halving.
// Tempo 0 has no setting ({0, 0}).
constexpr TimerSetting TimerSettingForTempo(uint8_t bpm) {
    if (bpm == 0) return {0, 0};
    TimerSetting setting{TIMER1_STEPS_PER_BPM_TICK / bpm, 1};
    while (setting.count > MAX_TIMER_COUNT) {
        setting.count /= 2;
        setting.divider *= 2;
    }
    return setting;
}

// Card time between two engine ticks at a tempo: the timer's steps times the interrupts per tick.
// 0 at tempo 0, where no timer runs.
constexpr uint64_t TickPeriodNs(uint8_t bpm) {
    const TimerSetting setting = TimerSettingForTempo(bpm);
    return uint64_t{setting.count} * setting.divider * hw::gf1::TIMER1_STEP_NS;
}
static_assert(TickPeriodNs(125) == 250 * 80000 && TickPeriodNs(96) == 162 * 2 * 80000);

// The timer counts up from the register value and interrupts when it passes 255.
constexpr uint8_t Timer1CountRegister(uint32_t count) {
    return static_cast<uint8_t>(256 - count);
}

struct PicLine {
    uint8_t mask;         // AND-mask that clears the line's bit in the mask register
    uint8_t eoi;          // specific end-of-interrupt command
    uint8_t commandPort;  // of the line's controller
    uint8_t dataPort;     // mask register of the line's controller
};

inline constexpr uint8_t IRQ_LINE_COUNT = 16;
inline constexpr uint8_t LINES_PER_PIC = 8;

constexpr std::array<PicLine, IRQ_LINE_COUNT> MakePicIrqTable() {
    std::array<PicLine, IRQ_LINE_COUNT> table{};
    for (uint8_t line = 0; line < IRQ_LINE_COUNT; ++line) {
        const uint8_t bit = line % LINES_PER_PIC;
        const bool master = line < LINES_PER_PIC;
        table[line] = {
            static_cast<uint8_t>(~(1u << bit)), static_cast<uint8_t>(hw::pic::SPECIFIC_EOI + bit),
            static_cast<uint8_t>(master ? hw::pic::MASTER_COMMAND : hw::pic::SLAVE_COMMAND),
            static_cast<uint8_t>(master ? hw::pic::MASTER_DATA : hw::pic::SLAVE_DATA)};
    }
    return table;
}

inline constexpr std::array<PicLine, IRQ_LINE_COUNT> picIrqTable = MakePicIrqTable();
static_assert(picIrqTable[5].mask == 0xDF && picIrqTable[5].eoi == 0x65 &&
              picIrqTable[5].commandPort == 0x20 && picIrqTable[5].dataPort == 0x21);
static_assert(picIrqTable[11].mask == 0xF7 && picIrqTable[11].eoi == 0x63 &&
              picIrqTable[11].commandPort == 0xA0 && picIrqTable[11].dataPort == 0xA1);

// The card's interrupt handler: acknowledges the controllers and timer 1, and ticks the engine
// every timerDivider interrupts.
void GusInterruptHandler();

// The protected-mode handler of an interrupt line's vector, read and set through the DPMI host.
SavedHandler GetIrqVector(uint8_t line);
void SetIrqVector(uint8_t line, uint16_t selector, uint32_t offset);
// The vector the DPMI host has the line's controller deliver on.
uint8_t IrqVector(uint8_t line);

void MaskIrq(uint8_t line);
// For a line of the slave controller the cascade line on the master is unmasked too.
void UnmaskIrq(uint8_t line);
void SendEoi(uint8_t line);

}  // namespace zirk
