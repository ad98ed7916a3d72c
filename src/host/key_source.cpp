#include "host/key_source.h"

#include <array>
#include <chrono>

#include "host/terminal.h"

namespace host {

void TerminalKeySource::Poll(machine::Keyboard& keyboard) {
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    std::array<uint8_t, 256> bytes;
    keys_.clear();
    const size_t count = ReadTerminal(bytes);
    if (count > 0) {
        decoder_.Feed(std::span<const uint8_t>(bytes.data(), count), nowMs, keys_);
    } else {
        decoder_.Idle(nowMs, keys_);
    }
    for (const machine::KeyPress& key : keys_) keyboard.Push(key);
}

void MusicLengthLimit::Poll(machine::Keyboard& keyboard) {
    if (inner_ != nullptr) inner_->Poll(keyboard);
    if (gf1_.InReset()) return;
    const machine::Nanoseconds since = gf1_.RunningSince();
    if (pressed_ && pressedFor_ == since) return;
    if (clock_.now - since >= length_) {
        keyboard.Push({KEY_ESC});
        pressed_ = true;
        pressedFor_ = since;
    }
}

}  // namespace host
