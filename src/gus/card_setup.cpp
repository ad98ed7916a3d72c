/*
 * Finds the GF1 at the ports that ULTRASND names, sizes its memory and takes it from reset to
 * playing. GusStart runs the whole sequence: GusProbe fills the port fields that every register
 * access relies on, then voices are halted, samples uploaded, and the interrupt and tick timer
 * come last. GusStop undoes the hook and resets the chip. The steps share gusCard, while irqHooked
 * carries the state of the vector from start to stop.
 */
#include "gus/card_setup.h"

#include "driver/errors.h"
#include "engine/player.h"
#include "gus/card.h"
#include "gus/dram.h"
#include "gus/gus.h"
#include "gus/registers.h"
#include "gus/timer_irq.h"
#include "gus/ultrasnd.h"
#include "gus/upload.h"
#include "gus/volume_table.h"
#include "platform/dos.h"
#include "platform/interrupts.h"

namespace zirk {

namespace gf1 = hw::gf1;

namespace {

constexpr uint8_t MIX_SETUP = gf1::MIX_LINE_IN_OFF | gf1::MIX_LINE_OUT_OFF;
constexpr uint8_t MIX_RUNNING = gf1::MIX_LATCHES_ENABLE;
constexpr uint8_t VOICE_HALT = gf1::VOICE_STOPPED | gf1::VOICE_STOP;
constexpr uint8_t RAMP_HALT = gf1::RAMP_STOPPED | gf1::RAMP_STOP;
constexpr uint8_t PAN_CENTRE = 0x07;
constexpr uint8_t RAMP_RATE = 0x3F;
constexpr uint8_t RESET_HOLD = 0x00;
constexpr uint8_t RESET_PLAYING = gf1::RESET_RUN | gf1::RESET_DAC_ENABLE | gf1::RESET_IRQ_ENABLE;
constexpr uint8_t PROBE_BYTE_0 = 0xAA;
constexpr uint8_t PROBE_BYTE_1 = 0x55;

// Whether GusStart put our handler on the card's vector, so that GusStop only ever restores a
// handler it saved.
bool irqHooked = false;

void MixControl(uint8_t value) {
    platform::Outp(gusCard.basePort + gf1::PORT_MIX_CONTROL, value);
}

// Reads that acknowledge any DMA, sampling or voice interrupt the card holds.
void AcknowledgeCardInterrupts() {
    static_cast<void>(platform::Inp(gusCard.irqStatusPort));
    static_cast<void>(Gf1Read8(gf1::REG_DMA_CONTROL));
    static_cast<void>(Gf1Read8(gf1::REG_SAMPLING_CONTROL));
    static_cast<void>(Gf1Read8(gf1::REG_IRQ_SOURCE));
}

// Both bytes are written before either is read, so a bus that merely echoes the last value gives
// 0x55 for the first byte and fails. The test overwrites what lies at the address, so it has to
// run before samples are uploaded.
bool TestBytesAnswer(uint32_t address) {
    DramPoke(address, PROBE_BYTE_0);
    DramPoke(address + 1, PROBE_BYTE_1);
    return DramPeek(address) == PROBE_BYTE_0 && DramPeek(address + 1) == PROBE_BYTE_1;
}

// Goes through all MAX_VOICES, not just voiceCount, so a voice left running by earlier use is
// halted too.
void StopAllVoices() {
    for (uint32_t voice = 0; voice < gf1::MAX_VOICES; ++voice) {
        SelectVoice(static_cast<uint8_t>(voice));
        Gf1Write8(gf1::REG_VOICE_CONTROL, VOICE_HALT);
        Gf1Write8(gf1::REG_RAMP_CONTROL, RAMP_HALT);
        Gf1Write8(gf1::REG_PAN, PAN_CENTRE);
    }
}

// Active voices get the ramp rate and the quietest volume; those with a channel its pan.
void PrepareActiveVoices(uint32_t channelCount) {
    for (uint32_t voice = 0; voice < gusCard.voiceCount; ++voice) {
        SelectVoice(static_cast<uint8_t>(voice));
        Gf1Write8(gf1::REG_RAMP_RATE, RAMP_RATE);
        Gf1Write16(gf1::REG_CURRENT_VOLUME, volumeTable[0]);
        // There can be more active voices than channels: a 4-channel module still gets 14 voices,
        // and the other ten keep the centre pan from StopAllVoices.
        if (voice < channelCount && player.channels[voice] != nullptr) {
            // The register takes the upper four bits of the pan: 0x80 becomes 8.
            Gf1Write8(gf1::REG_PAN, player.channels[voice]->pan >> 4);
        }
    }
}

// The old vector is read before it is replaced, and the line stays masked until the new one is in
// place. The closing EOI releases a request that may still be in service on the line.
void HookInterrupt() {
    const uint8_t line = gusCard.irq;
    MaskIrq(line);
    gusCard.savedHandler = GetIrqVector(line);
    const platform::FarHandler handler = platform::HandlerAddress(&GusInterruptHandler);
    SetIrqVector(line, handler.selector, handler.offset);
    irqHooked = true;
    UnmaskIrq(line);
    SendEoi(line);
}

}  // namespace

// Clears records only and touches no port. With irqHooked false, a later GusStop leaves the vector
// as it is.
void ResetGusCard() {
    gusCard = {};
    silenceBlock = 0;
    irqHooked = false;
}

bool GusProbe(uint16_t basePort, uint16_t irq) {
    gusCard.basePort = basePort;
    gusCard.irqStatusPort = basePort + gf1::PORT_IRQ_STATUS;
    gusCard.voiceSelectPort = basePort + gf1::PORT_VOICE_SELECT;
    gusCard.registerSelectPort = basePort + gf1::PORT_REGISTER_SELECT;
    gusCard.dataLowPort = basePort + gf1::PORT_DATA_LOW;
    gusCard.dataHighPort = basePort + gf1::PORT_DATA_HIGH;
    gusCard.dramDataPort = basePort + gf1::PORT_DRAM_DATA;
    gusCard.irq = static_cast<uint8_t>(irq);
    // The reset already goes through the port fields, so they must be set above it.
    GusReset();
    if (!TestBytesAnswer(0)) return false;
    // Only each bank's first two bytes are tried; a bank that mirrors a lower one is not noticed.
    gusCard.dramKilobytes = 256;
    // Stops at the first bank that does not answer: if bank 1 does and bank 2 does not, the size
    // stays at 512 KB.
    for (uint32_t bank = 1; bank < gf1::DRAM_MAX_BYTES / gf1::DRAM_BANK_BYTES; ++bank) {
        if (!TestBytesAnswer(bank * gf1::DRAM_BANK_BYTES)) return true;
        gusCard.dramKilobytes = (bank + 1) * 256;
    }
    return true;
}

void GusReset() {
    Gf1Write8(gf1::REG_RESET, RESET_HOLD);
    Delay(RESET_DELAY_READS);
    Gf1Write8(gf1::REG_RESET, gf1::RESET_RUN);
    Delay(RESET_DELAY_READS);
}

bool GusStart() {
    // Set ahead of each step that can fail, so an early return leaves the matching cause behind.
    lastError = ERR_NO_ULTRASND;
    const char* ultrasnd = platform::GetEnv("ULTRASND");
    if (ultrasnd == nullptr) return false;

    lastError = ERR_BAD_ULTRASND;
    UltrasndSettings settings{};
    if (!ParseUltrasnd(ultrasnd, settings)) return false;

    lastError = ERR_GUS_NOT_FOUND;
    if (!GusProbe(settings.basePort, settings.gf1Irq)) return false;

    const uint32_t channelCount = player.module != nullptr ? player.module->channelCount : 0;
    // 20 channels give 20 voices and table index 6, which is 30870 Hz; with no module the count of
    // 0 is raised to 14.
    gusCard.voiceCount = VoiceCountForChannels(channelCount);
    gusCard.outputFrequency = OutputFrequencyForVoices(gusCard.voiceCount);

    MixControl(MIX_SETUP);
    GusReset();
    Gf1Write8(gf1::REG_DMA_CONTROL, 0x00);
    Gf1Write8(gf1::REG_TIMER_CONTROL, 0x00);
    Gf1Write8(gf1::REG_SAMPLING_CONTROL, 0x00);
    // The register holds the count less one: 14 voices are written as 13, plus the fixed bits.
    Gf1Write8(gf1::REG_ACTIVE_VOICES,
              static_cast<uint8_t>((gusCard.voiceCount - 1) | gf1::ACTIVE_VOICES_FIXED_BITS));
    AcknowledgeCardInterrupts();
    StopAllVoices();
    // Repeated to clear whatever was raised between the first pass and the halting of the voices.
    AcknowledgeCardInterrupts();

    // Relies on dramKilobytes from GusProbe, and must precede any DramAlloc.
    DramHeapInit();
    UploadSamples();

    // GusReset left the DAC and the master interrupt off; they come on only now that the voices
    // are halted.
    Gf1Write8(gf1::REG_RESET, RESET_PLAYING);
    PrepareActiveVoices(channelCount);
    MixControl(MIX_RUNNING);

    // Hooked before the timer starts, so the first timer interrupt finds the handler in place.
    HookInterrupt();
    SetTimerTempo(static_cast<uint8_t>(player.tempo));
    lastError = ERR_OK;
    return true;
}

void GusStop() {
    // Masked first, so the handler cannot run while the vector changes back.
    if (irqHooked) {
        MaskIrq(gusCard.irq);
        SetIrqVector(gusCard.irq, gusCard.savedHandler.selector, gusCard.savedHandler.offset);
        irqHooked = false;
    }
    GusReset();
}

}  // namespace zirk
