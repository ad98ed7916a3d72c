// When the card's frames fall in card time. Frames come at the output rate counted from the last
// rate change; frame instants are integer divisions, so the same run renders the same frames.
#pragma once

#include <cstdint>

#include "machine/clock.h"

namespace machine::gf1 {

struct FrameClock {
    uint32_t rate = 0;       // Hz
    Nanoseconds anchor = 0;  // card time of the last rate change
    uint64_t renderedSinceAnchor = 0;

    // Frames that have fallen due by `now` since the anchor: floor((now - anchor) x rate / 1 s).
    uint64_t DueSinceAnchor(Nanoseconds now) const {
        if (now <= anchor) return 0;
        const uint64_t elapsed = static_cast<uint64_t>(now - anchor);
        const uint64_t seconds = elapsed / NS_PER_SECOND;
        const uint64_t rest = elapsed % NS_PER_SECOND;
        return seconds * rate + rest * rate / NS_PER_SECOND;
    }
    uint64_t Pending(Nanoseconds now) const {
        const uint64_t due = DueSinceAnchor(now);
        return due > renderedSinceAnchor ? due - renderedSinceAnchor : 0;
    }
    // The first instant at which `frame` frames since the anchor have fallen due: the least t
    // with DueSinceAnchor(t) >= frame. Before it, a catch-up has nothing to render.
    Nanoseconds DueTime(uint64_t frame) const {
        if (rate == 0) return NEVER;
        const uint64_t seconds = frame / rate;
        const uint64_t rest = frame % rate;
        const uint64_t offset = seconds * NS_PER_SECOND + (rest * NS_PER_SECOND + rate - 1) / rate;
        return anchor + static_cast<Nanoseconds>(offset);
    }
    void ChangeRate(uint32_t newRate, Nanoseconds now) {
        rate = newRate;
        anchor = now;
        renderedSinceAnchor = 0;
    }
};

}  // namespace machine::gf1
