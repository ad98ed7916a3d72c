// The main loop's key commands. A code is the byte DOS function 08h returns; an extended key
// arrives as 0 and then its scan code, and the scan code is looked up like any other byte, so
// each extended key also answers to the letter with the same code (Up and "H" are both 72).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zirk {

enum class KeyAction : uint8_t {
    STOP_MODULE,  // Ctrl held: stop the whole list too
    TOGGLE_MUTE,
    VOLUME_UP,
    VOLUME_DOWN,
    SELECT_PREVIOUS_CHANNEL,
    SELECT_NEXT_CHANNEL,
    PREVIOUS_ROW,
    NEXT_ROW,
    PREVIOUS_ORDER,
    NEXT_ORDER,
    DOS_SHELL,
};

struct KeyBinding {
    uint8_t code;
    KeyAction action;
};

inline constexpr std::array<KeyBinding, 12> keyTable = {{
    {27, KeyAction::STOP_MODULE},              // Esc
    {32, KeyAction::TOGGLE_MUTE},              // Space
    {43, KeyAction::VOLUME_UP},                // "+"
    {45, KeyAction::VOLUME_DOWN},              // "-"
    {72, KeyAction::SELECT_PREVIOUS_CHANNEL},  // Up, "H"
    {80, KeyAction::SELECT_NEXT_CHANNEL},      // Down, "P"
    {75, KeyAction::PREVIOUS_ROW},             // Left, "K"
    {77, KeyAction::NEXT_ROW},                 // Right, "M"
    {73, KeyAction::PREVIOUS_ORDER},           // PgUp, "I"
    {81, KeyAction::NEXT_ORDER},               // PgDn, "Q"
    {83, KeyAction::DOS_SHELL},                // Del, "S"
    {115, KeyAction::DOS_SHELL},               // "s"
}};

constexpr bool KeyCodesUnique() {
    for (size_t i = 0; i < keyTable.size(); ++i) {
        for (size_t j = i + 1; j < keyTable.size(); ++j) {
            if (keyTable[i].code == keyTable[j].code) return false;
        }
    }
    return true;
}
static_assert(KeyCodesUnique(), "one action per code");

constexpr std::optional<KeyAction> FindKeyAction(uint8_t code) {
    for (const KeyBinding& binding : keyTable) {
        if (binding.code == code) return binding.action;
    }
    return std::nullopt;
}
static_assert(!FindKeyAction(0).has_value(), "the prefix of an extended key does nothing");

void RunKeyAction(KeyAction action);
// Acts on one code; codes not in the table are ignored.
void HandleKey(uint8_t code);

}  // namespace zirk
