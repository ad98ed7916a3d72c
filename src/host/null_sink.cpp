/*
 * Paces card time against the wall clock by sleeping. Pace works out from a pair of anchors what
 * would be playing now, then either anchors afresh or sleeps off the excess lead. Releasing a hold
 * forces a fresh anchor, so the time spent held is not counted as played.
 */
#include "host/null_sink.h"

#include <chrono>
#include <thread>

namespace host {

WallClock SteadyWallClock() {
    using std::chrono::steady_clock;
    return {
        [] {
            return machine::Nanoseconds{std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            steady_clock::now().time_since_epoch())
                                            .count()};
        },
        [](machine::Nanoseconds when) {
            std::this_thread::sleep_until(
                steady_clock::time_point(std::chrono::duration_cast<steady_clock::duration>(
                    std::chrono::nanoseconds(when))));
        },
    };
}

NullSink::NullSink(machine::Nanoseconds latency, WallClock wall)
    : latency_(latency), wall_(std::move(wall)) {}

void NullSink::Hold(bool held) {
    if (!held) started_ = false;
}

void NullSink::Pace(machine::Nanoseconds cardTime) {
    const machine::Nanoseconds now = wall_.now();
    const machine::Nanoseconds playing = cardAnchor_ + (now - wallAnchor_);
    if (!started_ || playing > cardTime) {
        // Nothing is queued ahead of the loudspeaker: it plays from here on.
        started_ = true;
        wallAnchor_ = now;
        cardAnchor_ = cardTime;
        return;
    }
    // With a latency of 40 ms and the card 100 ms ahead, this sleeps 60 ms; a lead of 40 ms or
    // less returns at once.
    const machine::Nanoseconds ahead = cardTime - playing;
    if (ahead > latency_) wall_.sleepUntil(now + (ahead - latency_));
}

}  // namespace host
