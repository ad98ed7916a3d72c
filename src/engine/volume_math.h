// Volume arithmetic of the effects: sums stop at 64, differences that fall below 0 become 0.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zirk {

inline constexpr uint8_t MAX_VOLUME = 64;

constexpr uint8_t ClampVolume(int32_t volume) {
    return static_cast<uint8_t>(std::clamp<int32_t>(volume, 0, MAX_VOLUME));
}

}  // namespace zirk
