// Terminal input bytes to the key codes DOS function 08h returns: an extended key is 0 and then
// its scan code, Esc is 27, other keys their byte. An ESC is the Esc key only when nothing follows
// it within ESC_TIMEOUT_MS: with more bytes it starts an escape sequence or is an Alt key, and a
// sequence that names no key here (Alt+anything among them) gives no key at all. Pure: the
// caller supplies the time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/keyboard.h"

namespace host {

// Scan codes of the extended keys.
namespace scan {
inline constexpr uint8_t F1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t HOME = 71;
inline constexpr uint8_t UP = 72;
inline constexpr uint8_t PAGE_UP = 73;
inline constexpr uint8_t LEFT = 75;
inline constexpr uint8_t RIGHT = 77;
inline constexpr uint8_t END = 79;
inline constexpr uint8_t DOWN = 80;
inline constexpr uint8_t PAGE_DOWN = 81;
inline constexpr uint8_t INSERT = 82;
inline constexpr uint8_t DELETE = 83;
inline constexpr uint8_t F11 = 133;
inline constexpr uint8_t F12 = 134;
}  // namespace scan

inline constexpr uint8_t KEY_ESC = 27;
// Ctrl+\ stands in for Ctrl+Esc, which most terminals cannot send.
inline constexpr uint8_t CTRL_BACKSLASH = 0x1C;

class KeyDecoder {
  public:
    // A lone Esc is told from the start of an escape sequence by this much quiet after it.
    static constexpr int64_t ESC_TIMEOUT_MS = 30;

    // Bytes read at `nowMs` (any monotonic milliseconds); appends the keys they complete.
    void Feed(std::span<const uint8_t> bytes, int64_t nowMs, std::vector<machine::KeyPress>& keys);
    // With no new bytes: a pending Esc older than the timeout becomes a key.
    void Idle(int64_t nowMs, std::vector<machine::KeyPress>& keys);
    // True while the start of an escape sequence waits for the rest.
    bool Pending() const { return !pending_.empty(); }

  private:
    void Byte(uint8_t byte, std::vector<machine::KeyPress>& keys);
    void Plain(uint8_t byte, std::vector<machine::KeyPress>& keys);
    void Sequence(std::vector<machine::KeyPress>& keys);
    void FlushPending(std::vector<machine::KeyPress>& keys);
    void Drop();

    std::string pending_;  // ESC and what followed it so far
    int64_t pendingSince_ = 0;
    bool alt_ = false;         // ESC ESC: the sequence that follows is an Alt key, dropped
    bool discarding_ = false;  // the rest of an overlong sequence is dropped up to its end
};

}  // namespace host
