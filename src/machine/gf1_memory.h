// The card's sound memory: up to 1 MB, of which only the fitted part answers.
#pragma once

#include <cstdint>

#include "hw/gf1.h"
#include "machine/zeroed_bytes.h"

namespace machine::gf1 {

inline constexpr uint32_t ADDRESS_MASK = hw::gf1::DRAM_MAX_BYTES - 1;  // 20 address bits

class SoundMemory {
  public:
    explicit SoundMemory(uint32_t fittedKilobytes)
        : fitted_(FittedBytes(fittedKilobytes)), bytes_(hw::gf1::DRAM_MAX_BYTES) {}

    // Above the fitted memory a read finds nothing (0) and a write is lost, which is how a driver
    // finds the size. The voices read through Data(), where that part stays 0.
    uint8_t Peek(uint32_t address) const {
        address &= ADDRESS_MASK;
        return address < fitted_ ? bytes_[address] : 0;
    }
    void Poke(uint32_t address, uint8_t value) {
        address &= ADDRESS_MASK;
        if (address < fitted_) [[likely]]
            reinterpret_cast<Cell*>(bytes_.data())[address] = Cell{value};
    }
    const uint8_t* Data() const { return bytes_.data(); }

  private:
    // Pokes store through a byte type of the memory's own: to the compiler a store of a char
    // may change any object, one of a Cell only Cells, so the card's and the program's state
    // stay in registers across an upload's pokes. The storage is calloc's, and any object may
    // be read as unsigned char (Peek, Data).
    enum class Cell : uint8_t {};

    // 256, 512, 768 or 1024 KB; anything else is taken to the nearest bank count within range.
    static uint32_t FittedBytes(uint32_t kilobytes) {
        uint32_t banks = (kilobytes + 128) / 256;
        if (banks < 1) banks = 1;
        if (banks > 4) banks = 4;
        return banks * hw::gf1::DRAM_BANK_BYTES;
    }

    uint32_t fitted_;
    machine::ZeroedBytes bytes_;
};

}  // namespace machine::gf1
