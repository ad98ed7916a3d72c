// The one-line report per module of an offline render, on standard error when it is a terminal:
// which module of how many, the music rendered so far against what the module will play, and
// how many times faster than real time.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "machine/clock.h"
#include "machine/gf1.h"

namespace host {

// Why a module's music ended, when it was not the song's own end, its loops or the user's key.
enum class LimitNote { NONE, LENGTH_OPTION, OFFLINE_LIMIT };

struct ProgressFigures {
    std::string module;
    int number = 0;                    // 1 for the first module; 0 = not counted
    int total = 0;                     // modules in the run; 0 = not known
    machine::Nanoseconds music = 0;    // since the module's card start
    machine::Nanoseconds length = -1;  // what it will play in all; -1 = not known
    machine::Nanoseconds wall = 0;     // host time taken so far
};

// "module 1 of 3: DEMO.MOD  1:23.4 / 2:05.4  66%  x152", with a note when a limit ended it.
std::string FormatProgress(const ProgressFigures& figures, LimitNote note = LimitNote::NONE);

class ProgressReport {
  public:
    using WallClock = std::function<machine::Nanoseconds()>;
    // What the module now playing shows: name, number, total and length (music is filled in).
    using Describe = std::function<ProgressFigures()>;
    ProgressReport(std::FILE* out, const machine::Clock& clock, const machine::Gf1& gf1,
                   Describe describe, WallClock wall = SteadyNow);

    // At each halt: starts a module's line when its music starts, rewrites it now and then.
    void Update();
    // When a module's music ends.
    void Finish(LimitNote note);

    static machine::Nanoseconds SteadyNow();
    static constexpr machine::Nanoseconds REDRAW_INTERVAL = 250 * machine::NS_PER_MS;

  private:
    void Write(const std::string& line, bool final);
    ProgressFigures Figures(machine::Nanoseconds wallNow);

    std::FILE* out_;
    const machine::Clock& clock_;
    const machine::Gf1& gf1_;
    Describe describe_;
    WallClock wall_;
    bool active_ = false;                  // a module's music is running
    machine::Nanoseconds musicStart_ = 0;  // its RunningSince
    machine::Nanoseconds wallStart_ = 0;
    machine::Nanoseconds lastDrawn_ = 0;
};

// Where the song stands, as the status screen shows it (each value with its maximum).
struct SongPosition {
    std::string module;
    int order = 0, lastOrder = 0;
    int row = 0, lastRow = 0;
};

// "DEMO.MOD  order 2/7  row 12/63  0:05" (the music played, in minutes and seconds).
std::string FormatStatus(const SongPosition& position, machine::Nanoseconds music);

// The status of a terminal that cannot show the screen (TERM=dumb): one line per second of music
// played, each on a line of its own, so that the terminal need not move its cursor.
class StatusLines {
  public:
    StatusLines(std::FILE* out, const machine::Clock& clock, const machine::Gf1& gf1,
                std::function<SongPosition()> position);
    // At each halt: a line when another whole second of the module's music has played.
    void Update();

  private:
    std::FILE* out_;
    const machine::Clock& clock_;
    const machine::Gf1& gf1_;
    std::function<SongPosition()> position_;
    machine::Nanoseconds musicStart_ = -1;  // the RunningSince of the module being shown
    int64_t secondsShown_ = 0;
};

}  // namespace host
