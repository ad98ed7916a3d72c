/*
 * Turns the card's timer 1 interrupts into engine ticks and looks after the interrupt line they
 * arrive on. SetTimerTempo splits a tempo into a hardware count and a divider kept in gusCard; the
 * handler counts interrupts down by that divider and runs PlayerTick at zero. The remaining
 * functions reach the PICs by port and the protected-mode vectors through DPMI.
 */
#include "gus/timer_irq.h"

#include "engine/engine.h"
#include "gus/gus.h"
#include "gus/registers.h"
#include "platform/dpmi_numbers.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace zirk {

namespace gf1 = hw::gf1;
namespace pic = hw::pic;

namespace {

// Written to the timer control register to acknowledge timer 1: every enable bit but its own.
constexpr uint8_t TIMER1_ACKNOWLEDGE = 0xFB;

// The remainder keeps any line number inside the table.
const PicLine& Line(uint8_t line) {
    return picIrqTable[line % IRQ_LINE_COUNT];
}

bool OnSlave(uint8_t line) {
    return line >= LINES_PER_PIC;
}

}  // namespace

void SetTimerTempo(uint8_t bpm) {
    if (bpm == 0) return;
    const TimerSetting setting = TimerSettingForTempo(bpm);
    // An interrupt between a register select and its data write could send the data to another
    // register, and the handler must not see the countdown and divider half changed.
    const platform::InterruptState state = platform::SaveAndDisableInterrupts();
    Gf1Write8(gf1::REG_TIMER1_COUNT, Timer1CountRegister(setting.count));
    Gf1Write8(gf1::REG_TIMER_CONTROL, gf1::TIMER1_IRQ_ENABLE);
    platform::Outp(gusCard.basePort + gf1::PORT_TIMER_CONTROL, gf1::TIMER_INDEX_CONTROL);
    platform::Outp(gusCard.basePort + gf1::PORT_TIMER_DATA, gf1::TIMER_DATA_START_TIMER1);
    gusCard.timerCountdown = setting.divider;
    gusCard.timerDivider = setting.divider;
    // Inside the tick the flag stays clear, so no second interrupt enters the tick.
    platform::RestoreInterrupts(state);
}

void GusInterruptHandler() {
    SendEoi(gusCard.irq);
    Gf1Write8(gf1::REG_TIMER_CONTROL, TIMER1_ACKNOWLEDGE);
    // The acknowledge cleared timer 1's own enable bit, so it is set again here or no further tick
    // would come.
    Gf1Write8(gf1::REG_TIMER_CONTROL, gf1::TIMER1_IRQ_ENABLE);
    // A countdown of 0 means the timer was never programmed: nothing to count.
    if (gusCard.timerCountdown == 0) return;
    // With a divider of 3, every third interrupt runs a tick.
    if (--gusCard.timerCountdown == 0) {
        PlayerTick();
        // Reloaded after the tick, so a divider that SetTimerTempo changed during it counts at
        // once.
        gusCard.timerCountdown = gusCard.timerDivider;
    }
}

uint8_t IrqVector(uint8_t line) {
    platform::Regs regs;
    regs.eax = platform::dpmi::GET_VERSION;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
    const uint8_t masterBase = platform::High8(regs.edx);
    const uint8_t slaveBase = platform::Low8(regs.edx);
    return OnSlave(line) ? static_cast<uint8_t>(slaveBase + (line - LINES_PER_PIC))
                         : static_cast<uint8_t>(masterBase + line);
}

SavedHandler GetIrqVector(uint8_t line) {
    platform::Regs regs;
    regs.eax = platform::dpmi::GET_PROTECTED_VECTOR;
    regs.ebx = IrqVector(line);
    platform::Int386(platform::DPMI_INTERRUPT, regs);
    return {platform::Low16(regs.ecx), regs.edx};
}

void SetIrqVector(uint8_t line, uint16_t selector, uint32_t offset) {
    platform::Regs regs;
    regs.eax = platform::dpmi::SET_PROTECTED_VECTOR;
    regs.ebx = IrqVector(line);
    regs.ecx = selector;
    regs.edx = offset;
    platform::Int386(platform::DPMI_INTERRUPT, regs);
}

// The table's mask has only the line's own bit clear: 0xDF is inverted to 0x20 to mask, and used
// as it is to unmask.
void MaskIrq(uint8_t line) {
    const PicLine& pl = Line(line);
    platform::Outp(pl.dataPort, platform::Inp(pl.dataPort) | static_cast<uint8_t>(~pl.mask));
}

void UnmaskIrq(uint8_t line) {
    const PicLine& pl = Line(line);
    platform::Outp(pl.dataPort, platform::Inp(pl.dataPort) & pl.mask);
    // Slave requests reach the CPU through the master's cascade line, so that must be open too.
    // MaskIrq leaves it alone because other slave lines share it.
    if (OnSlave(line)) {
        const uint8_t cascade = Line(pic::CASCADE_LINE).mask;
        platform::Outp(pic::MASTER_DATA, platform::Inp(pic::MASTER_DATA) & cascade);
    }
}

void SendEoi(uint8_t line) {
    const PicLine& pl = Line(line);
    platform::Outp(pl.commandPort, pl.eoi);
    // A slave interrupt is in service on both PICs; without the second EOI the master would hold
    // back the cascade line.
    if (OnSlave(line)) platform::Outp(pic::MASTER_COMMAND, Line(pic::CASCADE_LINE).eoi);
}

}  // namespace zirk
