#include "host/key_source.h"

#include <array>
#include <chrono>

#include "host/terminal.h"

namespace host {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void TerminalKeySource::Poll(machine::Keyboard& keyboard) {
    std::array<uint8_t, 256> bytes;
    keys_.clear();
    const size_t count = ReadTerminal(bytes);
    // The time matters only to bytes, and to an Esc that waits for what may follow it: a poll
    // that finds neither (nearly every one, at every halt) reads no clock.
    if (count > 0) {
        decoder_.Feed(std::span<const uint8_t>(bytes.data(), count), NowMs(), keys_);
    } else if (decoder_.Pending()) {
        decoder_.Idle(NowMs(), keys_);
    }
    for (const machine::KeyPress& key : keys_) {
        if (!intercept || !intercept(key)) keyboard.Push(key);
    }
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

uint64_t SongEndKeys::EndTick(const zirk::analysis::SongLength& song) const {
    return song.end == zirk::analysis::SongEnd::LOOPS ? song.TicksWith(loops_) : 0;
}

void SongEndKeys::Poll(machine::Keyboard& keyboard) {
    if (inner_ != nullptr) inner_->Poll(keyboard);
    watch_.Update();
    if (!watch_.Playing() || pressedFor_ == watch_.ModuleNumber()) return;
    const zirk::analysis::SongLength& song = watch_.Song();
    bool end = false;
    if (const uint64_t tick = EndTick(song); tick > 0) {
        // Keys are looked for at every halt and whenever the program asks DOS for one: the key
        // goes in at the halt that reaches the end tick's card time, which the program then
        // runs before it finds the key and stops.
        const machine::Nanoseconds due =
            watch_.Since() + watch_.FirstTickOffset() + song.LengthWith(loops_);
        end = watch_.Ticks() + 1 >= tick && clock_.now >= due;
    } else if (song.end == zirk::analysis::SongEnd::UNSETTLED && cap_ > 0 &&
               clock_.now - watch_.Since() >= cap_) {
        end = true;
        capFor_ = watch_.ModuleNumber();
    }
    if (!end) return;
    keyboard.Push({KEY_ESC});
    pressedFor_ = watch_.ModuleNumber();
}

}  // namespace host
