// The live fields of the status screen: the module's and the card's facts, once per module, and
// the song position, volume, selection marker and channel rows, once per engine tick.
#pragma once

#include <array>
#include <cstdint>

namespace zirk {

inline constexpr std::array<const char*, 12> noteNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                          "F#", "G-", "G#", "A-", "A#", "B-"};

// The bar length shown per channel slot in quarter cells (0..64); follows the channel's level by
// at most 2 per tick. Kept from one module to the next.
inline constexpr int DISPLAY_LEVEL_MAX = 64;
extern std::array<uint8_t, 32> displayLevel;
// The channel row that last received the selection marker. Kept from one module to the next.
extern int32_t previousSelected;

void ShowModuleInfo();
void ShowCardInfo();
void UpdateStatus();

// Back to the program-start values (tests).
void ResetStatusState();

}  // namespace zirk
