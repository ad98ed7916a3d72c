// A zero-filled byte array taken from calloc: large ones come straight from the kernel's zero
// pages, so the parts a run never touches cost nothing (the 1 MB of conventional memory and the
// card's sound memory are mostly never written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace machine {

class ZeroedBytes {
  public:
    explicit ZeroedBytes(size_t size)
        : bytes_(static_cast<uint8_t*>(std::calloc(size, 1))), size_(size) {
        if (bytes_ == nullptr) throw std::bad_alloc();
    }

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    const uint8_t& operator[](size_t i) const { return bytes_[i]; }

  private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
    size_t size_;
};

}  // namespace machine
