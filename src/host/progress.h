// The one-line report per module of an offline render, on standard error when it is a terminal:
// the module, the music rendered so far and how many times faster than real time.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "machine/clock.h"
#include "machine/gf1.h"

namespace host {

// Why a module's music ended, when it was not the song's own end or the user's key.
enum class LimitNote { NONE, LENGTH_OPTION, OFFLINE_LIMIT };

// "DEMO.MOD  1:23.4 of music, 152x real time", with a note when a limit ended the module.
std::string FormatProgress(const std::string& module, machine::Nanoseconds music,
                           machine::Nanoseconds wall, LimitNote note = LimitNote::NONE);

class ProgressReport {
  public:
    using WallClock = std::function<machine::Nanoseconds()>;
    ProgressReport(std::FILE* out, const machine::Clock& clock, const machine::Gf1& gf1,
                   std::function<std::string()> moduleName, WallClock wall = SteadyNow);

    // At each halt: starts a module's line when its music starts, rewrites it now and then.
    void Update();
    // When a module's music ends.
    void Finish(LimitNote note);

    static machine::Nanoseconds SteadyNow();
    static constexpr machine::Nanoseconds REDRAW_INTERVAL = 250 * machine::NS_PER_MS;

  private:
    void Write(const std::string& line, bool final);

    std::FILE* out_;
    const machine::Clock& clock_;
    const machine::Gf1& gf1_;
    std::function<std::string()> moduleName_;
    WallClock wall_;
    bool active_ = false;                  // a module's music is running
    machine::Nanoseconds musicStart_ = 0;  // its RunningSince
    machine::Nanoseconds wallStart_ = 0;
    machine::Nanoseconds lastDrawn_ = 0;
    std::string name_;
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
