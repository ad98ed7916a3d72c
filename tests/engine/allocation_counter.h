// The test program's global operator new counts allocations and can be told to fail.
#pragma once

#include <cstdint>

namespace zirk::enginetest {

uint64_t AllocationCount();

// While alive, allocations after the first `allowed` ones fail.
class FailAllocationsAfter {
  public:
    explicit FailAllocationsAfter(int allowed);
    ~FailAllocationsAfter();
};

}  // namespace zirk::enginetest
