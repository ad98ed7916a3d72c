#include "machine/pit.h"

namespace machine {

// Counter 0 counts down from 65536 at 1.193182 MHz; reading the data port gives the low byte, then
// the high byte, of the count at the first of the two reads.
uint8_t Pit::Read8(uint16_t port) {
    if (port != 0x40) return 0xFF;
    if (!highByteNext_) {
        const int64_t ticks = (clock_.now / 1000) * INPUT_HZ / 1'000'000;
        latched_ = static_cast<uint16_t>(0xFFFF - (ticks & 0xFFFF));
        highByteNext_ = true;
        return static_cast<uint8_t>(latched_ & 0xFF);
    }
    highByteNext_ = false;
    return static_cast<uint8_t>(latched_ >> 8);
}

void Pit::Write8(uint16_t port, uint8_t /*value*/) {
    if (port == 0x43) highByteNext_ = false;  // a mode/latch command restarts the byte order
}

}  // namespace machine
