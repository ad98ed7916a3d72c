// The one way the loaders read a module file: a cursor over either an open DOS file or a byte
// span, which knows the file's size and refuses every read that would leave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/dos.h"

namespace zirk {

class FileReader {
  public:
    // Measures the file (seek to its end, tell, seek back to 0); a file that cannot be measured
    // reads as empty.
    explicit FileReader(platform::DosFile* file);
    explicit FileReader(std::span<const uint8_t> bytes);

    uint32_t Size() const { return size_; }
    uint32_t Position() const { return position_; }
    uint32_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    bool Fits(uint32_t offset, uint32_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    // As on DOS, the position may be put past the end of the file; a read there fails. Fails,
    // changing nothing, only when the file itself refuses the move.
    bool Seek(uint32_t offset);
    // Reads exactly `length` bytes or fails; a failed read leaves the position where it was.
    bool Read(void* buffer, uint32_t length);

  private:
    platform::DosFile* file_ = nullptr;
    std::span<const uint8_t> bytes_;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
};

// Little- and big-endian fields of a header already read into memory.
inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace zirk
