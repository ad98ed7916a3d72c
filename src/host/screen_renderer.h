// Shows the emulated PC's text screen on the host terminal, in the terminal's own control
// sequences (terminfo).
//
// The terminal shows either the console (what the program prints) or the text screen. A BIOS mode
// set gives the console back; the first change of text memory after it brings the text screen up
// on the terminal's alternate screen. Each refresh redraws only the cells that changed since the
// last one, with their 16 colours (fewer or none as the terminal has them), code page 437 as
// Unicode and the loaded glyphs as block elements. A terminal one row short of the 25-row screen
// shows it without its bottom row; a smaller one gets a notice. Without a terminal, or on one that
// cannot place its cursor, nothing is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal_capabilities.h"
#include "machine/clock.h"

namespace machine {
class Machine;
}

namespace host {

struct TerminalSize {
    int columns = 0;
    int rows = 0;
    bool operator==(const TerminalSize&) const = default;
};

class ScreenRenderer {
  public:
    // Draws on `fd` when it is a terminal, asking it for its size at every refresh, with the
    // capabilities TERM and NO_COLOR give.
    ScreenRenderer(const machine::Machine& machine, int fd);
    // Draws on `fd` as on a terminal of a fixed size, terminal or not.
    ScreenRenderer(const machine::Machine& machine, int fd, TerminalSize size,
                   TerminalCapabilities capabilities = TerminalCapabilities::Ansi());
    ScreenRenderer(const ScreenRenderer&) = delete;
    ScreenRenderer& operator=(const ScreenRenderer&) = delete;
    // Gives the console back.
    ~ScreenRenderer();

    // From the machine's halt: draws what changed, at most once per MIN_INTERVAL of card time.
    void Refresh();
    // Before console output: leaves the text screen if the program has set the mode since it went
    // up, so that the text lands on the console even when no refresh came in between.
    void BeforeConsoleOutput();
    // Leaves the text screen now (end of the run, a stop).
    void ReturnToConsole();
    // Draws the whole screen afresh at the next refresh (a resize, a terminal that may have been
    // written over); with `reenter`, the alternate screen is asked for again first.
    void Redraw(bool reenter);
    // Called by Refresh when ShowingTextScreen changes: before the bytes that bring the text
    // screen up are written, after those that take it down.
    std::function<void()> onShowingChanged;
    // Whether this renderer draws at all: a terminal that can place its cursor.
    bool Draws() const { return terminal_ && capabilities_.addressing; }
    // The text that leaves the text screen, for the restore of a signal.
    const std::string& RestoreSequence() const { return capabilities_.leaveScreen; }

    // The bytes a refresh writes now, without the rate limit; the renderer takes them as drawn.
    std::string Update();
    bool ShowingTextScreen() const { return textScreen_; }
    // A fixed-size renderer takes a new size, as after a resize of the terminal.
    void SetFixedSize(TerminalSize size) { fixedSize_ = size; }

    static constexpr machine::Nanoseconds MIN_INTERVAL = 10 * machine::NS_PER_MS;
    // Colours reset, cursor shown, alternate screen left, in ANSI.
    static constexpr std::string_view RESTORE_SEQUENCE = "\x1b[0m\x1b[?25h\x1b[?1049l";

  private:
    struct Cell {
        char32_t shown;
        uint8_t attribute;
        bool operator==(const Cell&) const = default;
    };

    std::optional<TerminalSize> QuerySize() const;
    void Invalidate();
    void DrawCell(std::string& out, int row, int column, Cell cell);
    int VisibleRows(TerminalSize size, int rows) const;
    void DrawSizeNotice(std::string& out, TerminalSize size, int rows);
    void Write(std::string_view bytes) const;

    const machine::Machine& machine_;
    int fd_;
    bool terminal_;
    std::optional<TerminalSize> fixedSize_;
    TerminalCapabilities capabilities_;
    bool reenter_ = false;

    bool textScreen_ = false;
    uint32_t modeSets_ = 0;
    machine::Nanoseconds lastRefresh_ = 0;
    bool refreshedOnce_ = false;

    // What the terminal shows, row-major with 80 columns; invalid after a clear.
    std::vector<Cell> drawn_;
    TerminalSize drawnSize_{};
    int drawnRows_ = 0;
    int cursorRow_ = -1, cursorColumn_ = -1;
    int sgrAttribute_ = -1;
};

}  // namespace host
