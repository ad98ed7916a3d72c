// Card time: the emulated PC's one clock, in exact integer nanoseconds.
#pragma once

#include <cstdint>
#include <limits>

namespace machine {

using Nanoseconds = int64_t;
inline constexpr Nanoseconds NEVER = std::numeric_limits<Nanoseconds>::max();
inline constexpr Nanoseconds NS_PER_SECOND = 1'000'000'000;
inline constexpr Nanoseconds NS_PER_MS = 1'000'000;
// What one port read costs on the ISA bus.
inline constexpr Nanoseconds PORT_READ_COST = 1000;

struct Clock {
    Nanoseconds now = 0;
};

}  // namespace machine
