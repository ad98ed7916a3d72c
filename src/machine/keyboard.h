// The keyboard as DOS sees it: a buffer of key codes (an extended key is 0 and then its scan
// code) and the BIOS shift byte's Ctrl bit while a key is read.
#pragma once

#include <cstdint>
#include <deque>

namespace machine {

struct KeyPress {
    uint8_t code;
    bool ctrl = false;
};

// Feeds keys into the buffer when the machine looks for them (a terminal, a test script).
class KeySource {
  public:
    virtual ~KeySource() = default;
    virtual void Poll(class Keyboard& keyboard) = 0;
};

class Keyboard {
  public:
    void Push(KeyPress key) { buffer_.push_back(key); }
    bool Empty() const { return buffer_.empty(); }
    const KeyPress& Front() const { return buffer_.front(); }
    KeyPress Pop() {
        KeyPress key = buffer_.front();
        buffer_.pop_front();
        return key;
    }

  private:
    std::deque<KeyPress> buffer_;
};

}  // namespace machine
