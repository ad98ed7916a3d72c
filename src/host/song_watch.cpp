#include "host/song_watch.h"

#include "engine/player.h"

namespace host {

void SongWatch::Update() {
    const zirk::Player& player = zirk::player;
    playing_ = !gf1_.InReset() && player.playing && player.module != nullptr;
    if (!playing_) return;
    if (gf1_.RunningSince() != since_) {
        // The first halt of a module comes before its first tick: the timer has just started.
        since_ = gf1_.RunningSince();
        ++modules_;
        if (analysing_) song_ = zirk::analysis::AnalyseSong(*player.module);
        baseTicks_ = player.tickCount;
    }
    ticks_ = static_cast<uint32_t>(player.tickCount - baseTicks_);
    // Each tick comes in the halt that reaches its timer event, so the last halt before the
    // first tick is at that tick's card time.
    if (ticks_ == 0) firstTickAt_ = clock_.now;
}

machine::Nanoseconds SongWatch::Elapsed() const {
    return playing_ && ticks_ > 0 ? clock_.now - firstTickAt_ : 0;
}

}  // namespace host
