// Counter 0 of the PC's interval timer, read through port 40h: a value that changes from read to
// read, derived from card time so that offline renders stay deterministic.
#pragma once

#include <cstdint>

#include "machine/clock.h"
#include "machine/io_device.h"

namespace machine {

class Pit : public IoDevice {
  public:
    explicit Pit(const Clock& clock) : clock_(clock) {}
    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;

    static constexpr int64_t INPUT_HZ = 1193182;

  private:
    const Clock& clock_;
    bool highByteNext_ = false;
    uint16_t latched_ = 0;
};

}  // namespace machine
