// The 8259 pair: master at 20h/21h, slave at A0h/A1h cascaded on master line 2.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/io_device.h"

namespace machine {

class PicPair : public IoDevice {
  public:
    PicPair();

    // The level of interrupt line 0..15. A rising edge latches the line in the request register.
    void SetLine(int line, bool level);

    // The vector of the interrupt that would be delivered now (highest priority requested,
    // unmasked line with nothing of equal or higher priority in service), or -1.
    int PendingVector() const { return AnyRequest() ? RequestedVector() : -1; }
    // Whether either controller has a line requested: every port access asks, and nearly always
    // nothing is, so both request registers are looked at in one load.
    bool AnyRequest() const {
        uint16_t both;
        std::memcpy(&both, request, sizeof both);
        return both != 0;
    }
    // The processor takes the interrupt: the line moves from requested to in service.
    void Acknowledge(int vector);

    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;

    // State, readable by tests. Index 0 master, 1 slave.
    uint8_t mask[2];
    uint8_t request[2] = {0, 0};
    uint8_t inService[2] = {0, 0};
    uint8_t baseVector[2];

  private:
    int RequestedVector() const;
    int PendingLine(int controller) const;
    void EndOfInterrupt(int controller, uint8_t command);
    uint16_t levels_ = 0;
};

}  // namespace machine
