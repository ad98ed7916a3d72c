// Replaces the global allocation functions of the test program.
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
uint64_t allocations = 0;
// Counts down to 0 and stays there. With 2, two requests succeed and every later one fails until
// the value is set back to -1.
int allowedBeforeFailure = -1;  // -1: never fail

// A refused request is counted too. Size 0 becomes 1 because malloc(0) may return null, which the
// callers would take for a failure.
void* Allocate(std::size_t size) {
    ++allocations;
    if (allowedBeforeFailure == 0) return nullptr;
    if (allowedBeforeFailure > 0) --allowedBeforeFailure;
    return std::malloc(size == 0 ? 1 : size);
}

// Plain new must throw and not return null; the nothrow forms call Allocate directly and hand the
// null on.
void* AllocateOrThrow(std::size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

namespace zirk::enginetest {
uint64_t AllocationCount() {
    return allocations;
}
FailAllocationsAfter::FailAllocationsAfter(int allowed) {
    allowedBeforeFailure = allowed;
}
// Goes back to unlimited, not to the value an enclosing guard had set.
FailAllocationsAfter::~FailAllocationsAfter() {
    allowedBeforeFailure = -1;
}
}  // namespace zirk::enginetest

// Every form of new below gets its memory from malloc through Allocate, which is why every form of
// delete can use free.
void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
