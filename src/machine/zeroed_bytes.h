// A zero-filled byte array whose untouched parts cost nothing: a large one is mapped straight from
// the kernel's zero pages, so only the pages a run writes are ever made (the 1 MB of conventional
// memory, the card's sound memory and the port table are mostly never written). A small one, and
// every one in the browser build and under AddressSanitizer (which watches the heap's bounds),
// comes from calloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if !defined(__EMSCRIPTEN__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define ZIRK_ZEROED_BYTES_MAPPED 1
#endif
#else
#define ZIRK_ZEROED_BYTES_MAPPED 1
#endif
#endif

#ifdef ZIRK_ZEROED_BYTES_MAPPED
#include <sys/mman.h>
#endif

namespace machine {

class ZeroedBytes {
  public:
    explicit ZeroedBytes(size_t size) : bytes_(Allocate(size)), size_(size) {}
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;
    ~ZeroedBytes() { Release(bytes_, size_); }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    const uint8_t& operator[](size_t i) const { return bytes_[i]; }

  private:
#ifdef ZIRK_ZEROED_BYTES_MAPPED
    // Mapped from this size up: below it a mapping's system calls cost more than clearing.
    static constexpr size_t MAPPED_FROM = 64 * 1024;
#endif

    static uint8_t* Allocate(size_t size) {
#ifdef ZIRK_ZEROED_BYTES_MAPPED
        if (size >= MAPPED_FROM) {
            void* pages =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED) throw std::bad_alloc();
            return static_cast<uint8_t*>(pages);
        }
#endif
        auto* bytes = static_cast<uint8_t*>(std::calloc(size, 1));
        if (bytes == nullptr) throw std::bad_alloc();
        return bytes;
    }
    static void Release(uint8_t* bytes, [[maybe_unused]] size_t size) {
#ifdef ZIRK_ZEROED_BYTES_MAPPED
        if (size >= MAPPED_FROM) {
            munmap(bytes, size);
            return;
        }
#endif
        std::free(bytes);
    }

    uint8_t* bytes_;
    size_t size_;
};

}  // namespace machine
