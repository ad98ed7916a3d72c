// Where the emulated sound card sits and what it has: its jumpers and its memory.
#pragma once

#include <cstdint>

namespace machine {

struct CardSettings {
    uint16_t basePort = 0x220;
    uint8_t irq = 11;
    uint32_t dramKilobytes = 1024;  // 256, 512, 768 or 1024
};

}  // namespace machine
