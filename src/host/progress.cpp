/*
 * Formats and prints how far the music has come, measured on the emulated clock. ProgressReport
 * redraws one line in place and also measures host time for the speed factor; StatusLines prints a
 * fresh line for each new second it sees. Both are driven by repeated Update calls and take a
 * changed RunningSince as the start of new music. They keep references to the clock and the chip,
 * which must outlive them.
 */
#include "host/progress.h"

#include <algorithm>
#include <cinttypes>

namespace host {
namespace {

std::string Tenths(machine::Nanoseconds time) {
    // Cuts off rather than rounds. 83.46 s is 834 tenths: 834 / 600 = 1, 83 % 60 = 23 and 834 % 10
    // = 4, so "1:23.4". Minutes run on past 59.
    const int64_t tenths = time / (machine::NS_PER_SECOND / 10);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%" PRId64, tenths / 600,
                  tenths / 10 % 60, tenths % 10);
    return text;
}

}  // namespace

std::string FormatProgress(const ProgressFigures& f, LimitNote note) {
    std::string line;
    if (f.number > 0) {
        line = "module " + std::to_string(f.number);
        if (f.total > 0) line += " of " + std::to_string(f.total);
        line += ": ";
    }
    line += f.module + "  " + Tenths(f.music) + " / " + (f.length >= 0 ? Tenths(f.length) : "?");
    char text[48];
    // Zero is a known length, shown above as "0:00.0", but it cannot be divided by. Music that
    // runs past its length stays at 100%.
    if (f.length > 0) {
        const int64_t percent = std::min<int64_t>(100, f.music * 100 / f.length);
        std::snprintf(text, sizeof text, "  %" PRId64 "%%", percent);
        line += text;
    }
    // Before any host time has passed there is no factor to show, and the division would be by
    // zero.
    if (f.wall > 0 && f.music > 0) {
        // Whole times faster, from exact integers (a tenth more for small factors).
        const int64_t speedTenths = f.music * 10 / f.wall;
        // 90 s of music in 0.5 s gives 1800 tenths and "x180"; 12 s in 5 s gives 24 and "x2.4".
        // The tenth is dropped from x10 up.
        if (speedTenths >= 100) {
            std::snprintf(text, sizeof text, "  x%" PRId64, speedTenths / 10);
        } else {
            std::snprintf(text, sizeof text, "  x%" PRId64 ".%" PRId64, speedTenths / 10,
                          speedTenths % 10);
        }
        line += text;
    }
    switch (note) {
        case LimitNote::NONE: break;
        case LimitNote::LENGTH_OPTION: line += " (stopped by --length)"; break;
        case LimitNote::OFFLINE_LIMIT:
            line += " (stopped at the 10-minute limit of a render; --length sets another)";
            break;
    }
    return line;
}

ProgressReport::ProgressReport(std::FILE* out, const machine::Clock& clock, const machine::Gf1& gf1,
                               Describe describe, WallClock wall)
    : out_(out), clock_(clock), gf1_(gf1), describe_(std::move(describe)), wall_(std::move(wall)) {}

machine::Nanoseconds ProgressReport::SteadyNow() {
    // The steady clock does not jump when the system time is set, which would distort the factor.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ProgressFigures ProgressReport::Figures(machine::Nanoseconds wallNow) {
    // Whatever the callback puts into music and wall is overwritten; without a callback the other
    // fields keep their defaults.
    ProgressFigures figures = describe_ ? describe_() : ProgressFigures{};
    figures.music = clock_.now - musicStart_;
    figures.wall = wallNow - wallStart_;
    return figures;
}

void ProgressReport::Update() {
    if (gf1_.InReset()) return;
    const machine::Nanoseconds now = wall_();
    // The call that notices a start only records it, so the first line appears at least
    // REDRAW_INTERVAL of host time later.
    if (!active_ || gf1_.RunningSince() != musicStart_) {
        // The driver's start-up takes the chip out of reset more than once; the last one counts.
        active_ = true;
        musicStart_ = gf1_.RunningSince();
        wallStart_ = now;
        lastDrawn_ = now;
        return;
    }
    if (now - lastDrawn_ < REDRAW_INTERVAL) return;
    lastDrawn_ = now;
    Write(FormatProgress(Figures(now)), false);
}

void ProgressReport::Finish(LimitNote note) {
    // Does nothing if no music was seen or the line is already ended. Clearing active_ makes the
    // next Update outside reset begin a new measurement.
    if (!active_) return;
    active_ = false;
    Write(FormatProgress(Figures(wall_()), note), true);
}

void ProgressReport::Write(const std::string& line, bool final) {
    // With no stream the bookkeeping still runs, silently.
    if (out_ == nullptr) return;
    // Back to the start of the line, the text, the rest of the line cleared.
    std::fprintf(out_, "\r%s\x1B[K%s", line.c_str(), final ? "\n" : "");
    // The redrawn line has no line end, so a line-buffered stream would hold it back.
    std::fflush(out_);
}

std::string FormatStatus(const SongPosition& position, machine::Nanoseconds music) {
    const int64_t seconds = music / machine::NS_PER_SECOND;
    char text[96];
    std::snprintf(text, sizeof text, "  order %d/%d  row %d/%d  %" PRId64 ":%02" PRId64,
                  position.order, position.lastOrder, position.row, position.lastRow, seconds / 60,
                  seconds % 60);
    return position.module + text;
}

StatusLines::StatusLines(std::FILE* out, const machine::Clock& clock, const machine::Gf1& gf1,
                         std::function<SongPosition()> position)
    : out_(out), clock_(clock), gf1_(gf1), position_(std::move(position)) {}

void StatusLines::Update() {
    if (gf1_.InReset()) return;
    if (gf1_.RunningSince() != musicStart_) {
        musicStart_ = gf1_.RunningSince();
        // With the count at 0, the first line of a module comes after one full second, not at its
        // start.
        secondsShown_ = 0;
    }
    const machine::Nanoseconds music = clock_.now - musicStart_;
    const int64_t seconds = music / machine::NS_PER_SECOND;
    // If the music moves from second 4 to second 7 between two calls, one line is printed, for 7.
    if (seconds <= secondsShown_) return;
    secondsShown_ = seconds;
    std::fprintf(out_, "%s\n", FormatStatus(position_(), music).c_str());
    std::fflush(out_);
}

}  // namespace host
