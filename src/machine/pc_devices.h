// Where the PC's own devices sit on the I/O bus, and whether a sound card's ports leave them free.
#pragma once

#include <array>
#include <cstdint>

#include "hw/pic.h"

namespace machine {

struct DevicePorts {
    uint16_t first;
    uint16_t count;
    const char* name;
};

// Every device the PC attaches to its bus besides the card, in the order it attaches them.
inline constexpr std::array<DevicePorts, 3> PC_DEVICES = {{
    {hw::pic::MASTER_COMMAND, 2, "interrupt controller"},
    {hw::pic::SLAVE_COMMAND, 2, "second interrupt controller"},
    {hw::pic::PIT_COUNTER0, 4, "interval timer"},
}};

// A card decodes two blocks of 16 ports: base .. base + 0Fh and base + 100h .. base + 10Fh.
inline constexpr uint32_t CARD_BLOCK_PORTS = 0x10;
inline constexpr uint32_t CARD_SECOND_BLOCK = 0x100;

// The PC device that a card at `basePort` would share ports with, or nullptr when there is none.
constexpr const DevicePorts* DeviceUnderCard(uint32_t basePort) {
    for (const DevicePorts& device : PC_DEVICES) {
        for (uint32_t block : {basePort, basePort + CARD_SECOND_BLOCK}) {
            if (block < device.first + uint32_t{device.count} &&
                device.first < block + CARD_BLOCK_PORTS) {
                return &device;
            }
        }
    }
    return nullptr;
}

}  // namespace machine
