// Follows the module the program is playing, from outside: when its music starts, the song-length
// analysis of it, the card time of its first tick and the ticks it has played since. It only
// reads the program's state.
#pragma once

#include <cstdint>

#include "analysis/song_length.h"
#include "machine/clock.h"
#include "machine/gf1.h"

namespace host {

class SongWatch {
  public:
    SongWatch(const machine::Clock& clock, const machine::Gf1& gf1) : clock_(clock), gf1_(gf1) {}

    // At every halt (more calls in one halt change nothing). A module whose card start has not
    // been seen before is analysed once, while analysing is on.
    void Update();
    // Off where nothing asks for Song() (a render cut by --length with no progress shown): its
    // modules are then not analysed, and Song() stays unsettled. On from the start.
    void SetAnalysing(bool analysing) { analysing_ = analysing; }

    // A module is playing, and which one it is in the run (1 for the first).
    bool Playing() const { return playing_; }
    int ModuleNumber() const { return modules_; }
    const zirk::analysis::SongLength& Song() const { return song_; }
    // The module's ticks so far, counted like SongLength's (its first tick is 1).
    uint64_t Ticks() const { return ticks_; }
    // Music since the module's first tick; 0 before it.
    machine::Nanoseconds Elapsed() const;
    // The card time the chip left reset for this module (the start of its music time), and how
    // long after it the first tick came (once it has).
    machine::Nanoseconds Since() const { return since_; }
    machine::Nanoseconds FirstTickOffset() const { return firstTickAt_ - since_; }

  private:
    const machine::Clock& clock_;
    const machine::Gf1& gf1_;
    bool analysing_ = true;
    bool playing_ = false;
    int modules_ = 0;
    machine::Nanoseconds since_ = -1;
    uint32_t baseTicks_ = 0;
    uint64_t ticks_ = 0;
    machine::Nanoseconds firstTickAt_ = 0;
    zirk::analysis::SongLength song_;
};

}  // namespace host
