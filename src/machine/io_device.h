// A device on the ISA I/O bus: it answers the ports it claims.
#pragma once

#include <cstdint>

namespace machine {

class IoDevice {
  public:
    virtual ~IoDevice() = default;
    virtual uint8_t Read8(uint16_t port) = 0;
    virtual void Write8(uint16_t port, uint8_t value) = 0;
    // 16-bit accesses default to two byte accesses, low byte first.
    virtual uint16_t Read16(uint16_t port);
    virtual void Write16(uint16_t port, uint16_t value);
};

}  // namespace machine
