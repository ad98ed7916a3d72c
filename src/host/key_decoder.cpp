#include "host/key_decoder.h"

#include <array>
#include <charconv>

namespace host {
namespace {

constexpr uint8_t ESC = 0x1B;
constexpr size_t MAX_SEQUENCE = 32;  // longer is not a key: dropped

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl.
bool CtrlModifier(int modifier) {
    return modifier >= 1 && ((modifier - 1) & 4) != 0;
}

// Alt held: DOS reads an extended code that the program would take for another key, so the
// decoder gives none.
bool AltModifier(int modifier) {
    return modifier >= 1 && ((modifier - 1) & 2) != 0;
}

void Extended(uint8_t scanCode, bool ctrl, std::vector<machine::KeyPress>& keys) {
    keys.push_back({0, ctrl});
    keys.push_back({scanCode, ctrl});
}

// The cursor and keypad keys named by a final letter (CSI A, SS3 A, ...). 0: not one of them.
uint8_t LetterKey(char final) {
    switch (final) {
        case 'A': return scan::UP;
        case 'B': return scan::DOWN;
        case 'C': return scan::RIGHT;
        case 'D': return scan::LEFT;
        case 'H': return scan::HOME;
        case 'F': return scan::END;
        case 'P': return scan::F1;
        case 'Q': return scan::F1 + 1;
        case 'R': return scan::F1 + 2;
        case 'S': return scan::F1 + 3;
        default: return 0;
    }
}

// The keys of CSI n ~ (VT220 and rxvt numbering). 0: not one of them.
uint8_t TildeKey(int n) {
    switch (n) {
        case 1:
        case 7: return scan::HOME;
        case 2: return scan::INSERT;
        case 3: return scan::DELETE;
        case 4:
        case 8: return scan::END;
        case 5: return scan::PAGE_UP;
        case 6: return scan::PAGE_DOWN;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return static_cast<uint8_t>(scan::F1 + n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return static_cast<uint8_t>(scan::F1 + n - 12);
        case 23: return scan::F11;
        case 24: return scan::F12;
        default: return 0;
    }
}

// A key reported by its character code with modifiers (CSI 27;m;c~ and CSI c;m u).
void CodedKey(int code, bool ctrl, std::vector<machine::KeyPress>& keys) {
    if (code == 127) code = 8;
    if (ctrl && ((code >= 'a' && code <= 'z') || (code >= '@' && code <= '_'))) code &= 0x1F;
    if (code <= 0 || code > 127) return;
    keys.push_back({static_cast<uint8_t>(code), ctrl});
}

}  // namespace

void KeyDecoder::Feed(std::span<const uint8_t> bytes, int64_t nowMs,
                      std::vector<machine::KeyPress>& keys) {
    Idle(nowMs, keys);
    for (uint8_t byte : bytes) {
        if (pending_.empty() || byte == ESC) pendingSince_ = nowMs;
        Byte(byte, keys);
    }
}

void KeyDecoder::Idle(int64_t nowMs, std::vector<machine::KeyPress>& keys) {
    if (!pending_.empty() && nowMs - pendingSince_ >= ESC_TIMEOUT_MS) FlushPending(keys);
}

void KeyDecoder::Byte(uint8_t byte, std::vector<machine::KeyPress>& keys) {
    if (discarding_) {
        if (byte >= 0x20 && byte <= 0x3F) return;
        discarding_ = false;
        if (byte >= 0x40 && byte <= 0x7E) return;
    }
    if (pending_.empty()) {
        if (byte == ESC) {
            pending_.push_back(static_cast<char>(byte));
        } else {
            Plain(byte, keys);
        }
        return;
    }
    if (pending_.size() == 1) {
        if (byte == '[' || byte == 'O') {
            pending_.push_back(static_cast<char>(byte));
        } else if (byte == ESC) {
            // Alt and a key that is itself a sequence (Alt+Up as ESC ESC [ A): no DOS key.
            alt_ = true;
        } else {
            // Alt and a key: DOS would read an extended code that the program takes for another
            // key, so it reads none.
            Drop();
        }
        return;
    }
    if (pending_[1] == 'O') {  // SS3: one final byte
        if (uint8_t key = LetterKey(static_cast<char>(byte)); key != 0 && !alt_) {
            Extended(key, false, keys);
        }
        Drop();
        return;
    }
    if (byte >= 0x20 && byte <= 0x3F) {  // CSI parameter and intermediate bytes
        pending_.push_back(static_cast<char>(byte));
        if (pending_.size() > MAX_SEQUENCE) {
            Drop();
            discarding_ = true;
        }
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        pending_.push_back(static_cast<char>(byte));
        if (!alt_) Sequence(keys);
        Drop();
        return;
    }
    // A control byte cannot be part of a sequence: the broken one is dropped.
    Drop();
    Byte(byte, keys);
}

void KeyDecoder::Drop() {
    pending_.clear();
    alt_ = false;
}

void KeyDecoder::Plain(uint8_t byte, std::vector<machine::KeyPress>& keys) {
    switch (byte) {
        case CTRL_BACKSLASH: keys.push_back({KEY_ESC, true}); return;
        case 0x7F: keys.push_back({8}); return;  // the Backspace of most terminals
        case 0: return;                          // Ctrl+Space: 0 would read as an extended key
        case 8:
        case 9:
        case 10:
        case 13: keys.push_back({byte}); return;
        default: break;
    }
    if (byte >= 0x80) return;             // UTF-8 text has no DOS key here
    keys.push_back({byte, byte < 0x1B});  // 01h..1Ah: Ctrl and a letter
}

void KeyDecoder::Sequence(std::vector<machine::KeyPress>& keys) {
    // pending_ is ESC '[' params final.
    const char final = pending_.back();
    std::array<int, 4> params{};
    size_t count = 0;
    const char* at = pending_.data() + 2;
    const char* end = pending_.data() + pending_.size() - 1;
    while (at <= end && count < params.size()) {
        int value = 0;
        auto [next, ec] = std::from_chars(at, end, value);
        if (ec != std::errc()) value = 0;
        params[count++] = value;
        if (next >= end || *next != ';') break;
        at = next + 1;
    }
    if (at < end && *at != ';' && (*at < '0' || *at > '9'))
        return;  // private (CSI ? ...), not a key
    if (AltModifier(params[1])) return;

    if (final == '~') {
        if (params[0] == 27) {
            CodedKey(params[2], CtrlModifier(params[1]), keys);
        } else if (uint8_t key = TildeKey(params[0]); key != 0) {
            Extended(key, CtrlModifier(params[1]), keys);
        }
    } else if (final == 'u') {
        CodedKey(params[0], CtrlModifier(params[1]), keys);
    } else if (uint8_t key = LetterKey(final); key != 0) {
        Extended(key, CtrlModifier(params[1]), keys);
    }
}

// Quiet after a pending start: a lone ESC is the Esc key; the start of a sequence that never
// ended (or Alt+Esc) is no key at all.
void KeyDecoder::FlushPending(std::vector<machine::KeyPress>& keys) {
    if (pending_.size() == 1 && !alt_) keys.push_back({KEY_ESC});
    Drop();
}

}  // namespace host
