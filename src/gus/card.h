// The GUS driver's global state: where the card is, what it has, and where each sample lies.
#pragma once

#include <array>
#include <cstdint>

namespace zirk {

struct CardSample {
    uint32_t startAddress;
    uint32_t loopStartAddress;
    uint32_t endAddress;
    uint8_t voiceMode;  // GF1 voice control: 0x00 once, 0x08 loop, 0x18 bidirectional; +0x04 16-bit
};

struct SavedHandler {
    uint16_t selector;
    uint32_t offset;
};

struct GusCard {
    uint16_t basePort;
    uint8_t irq;
    uint32_t dramKilobytes;
    uint32_t dramFreeBytes;
    uint32_t outputFrequency;
    uint32_t voiceCount;
    uint16_t irqStatusPort;
    uint16_t voiceSelectPort;
    uint16_t registerSelectPort;
    uint16_t dataLowPort;
    uint16_t dataHighPort;
    uint16_t dramDataPort;
    uint32_t freeListHead;
    uint32_t heapStart;
    uint32_t timerDivider;
    uint32_t timerCountdown;
    SavedHandler savedHandler;
    std::array<CardSample, 256> cardSamples;
};

extern GusCard gusCard;

// Forgets the card and everything the driver kept about it (tests start from here).
void ResetGusCard();

}  // namespace zirk
