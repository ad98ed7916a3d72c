// The GF1's two timers: an 8-bit counter that loads its count v, counts up every 80 us (timer 1)
// or 320 us (timer 2) and expires on passing FFh, so it expires every (256 - v) steps.
#pragma once

#include <cstdint>

#include "machine/clock.h"

namespace machine::gf1 {

struct Timer {
    Nanoseconds stepNs;
    uint8_t count = 0;         // register 0x46 / 0x47
    bool masked = false;       // 2x9 mask bit: the expiry sets no flag in 2x8
    bool expired = false;      // the 2x8 flag
    Nanoseconds next = NEVER;  // card time of the next expiry while running

    Nanoseconds Period() const { return (256 - Nanoseconds{count}) * stepNs; }
    bool Running() const { return next != NEVER; }
    // Starting (re)loads the counter: the first expiry is a whole period from now.
    void Start(Nanoseconds now) { next = now + Period(); }
    void Stop() { next = NEVER; }
    // Fires the expiry due at `next`; the counter reloads from the count register.
    void Expire() {
        if (!masked) expired = true;
        next += Period();
    }
};

}  // namespace machine::gf1
