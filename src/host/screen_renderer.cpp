// The terminal renderer of the emulated text screen: console or alternate screen, changed cells
// only, the terminal's own colours.
#include "host/screen_renderer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "host/cp437.h"
#include "host/screen_text.h"
#include "machine/machine.h"
#include "platform/memory.h"

namespace host {

namespace {

constexpr TerminalSize ASSUMED_SIZE{80, 24};
constexpr int COLUMNS = hw::vga::COLUMNS;
constexpr int WRITE_WAIT_MS = 100;
// The screen that may lose its bottom row (a frame row) on a terminal one row shorter.
constexpr int SHORT_SCREEN_ROWS = 25;

}  // namespace

ScreenRenderer::ScreenRenderer(const machine::Machine& machine, int fd)
    : machine_(machine),
      fd_(fd),
      terminal_(isatty(fd) == 1),
      capabilities_(terminal_ ? TerminalCapabilities::FromEnvironment(fd)
                              : TerminalCapabilities::Ansi()) {}

ScreenRenderer::ScreenRenderer(const machine::Machine& machine, int fd, TerminalSize size,
                               TerminalCapabilities capabilities)
    : machine_(machine),
      fd_(fd),
      terminal_(true),
      fixedSize_(size),
      capabilities_(std::move(capabilities)) {}

ScreenRenderer::~ScreenRenderer() {
    ReturnToConsole();
}

void ScreenRenderer::Refresh() {
    if (!Draws()) return;
    const machine::Nanoseconds now = machine_.clock.now;
    if (refreshedOnce_ && now >= lastRefresh_ && now - lastRefresh_ < MIN_INTERVAL) return;
    refreshedOnce_ = true;
    lastRefresh_ = now;
    const bool wasShowing = textScreen_;
    const std::string bytes = Update();
    // Told before the bytes that bring the text screen up, after those that take it down: a
    // signal in between still finds the terminal's restore right.
    if (!wasShowing && textScreen_ && onShowingChanged) onShowingChanged();
    if (!bytes.empty()) Write(bytes);
    if (wasShowing && !textScreen_ && onShowingChanged) onShowingChanged();
}

void ScreenRenderer::BeforeConsoleOutput() {
    if (!textScreen_ || machine_.vga.modeSets == modeSets_) return;
    modeSets_ = machine_.vga.modeSets;
    ReturnToConsole();
}

void ScreenRenderer::ReturnToConsole() {
    if (!textScreen_) return;
    textScreen_ = false;
    Write(capabilities_.leaveScreen);
}

void ScreenRenderer::Redraw(bool reenter) {
    Invalidate();
    reenter_ = reenter_ || reenter;
}

std::string ScreenRenderer::Update() {
    std::string out;
    if (!Draws()) return out;
    const machine::Vga& vga = machine_.vga;

    if (vga.modeSets != modeSets_) {
        // A mode set gives the console back, unless the program has already drawn the text
        // screen again since (a new module's screen): then it is drawn afresh, without a flash.
        modeSets_ = vga.modeSets;
        if (textScreen_) {
            if (TextMemoryBlank(machine_)) {
                textScreen_ = false;
                out += capabilities_.leaveScreen;
            } else {
                Invalidate();
            }
        }
    }
    if (!textScreen_) {
        if (modeSets_ == 0 || TextMemoryBlank(machine_)) return out;
        out += capabilities_.enterScreen;
        textScreen_ = true;
        reenter_ = false;
        Invalidate();
    }
    if (reenter_) {
        out += capabilities_.enterScreen;
        reenter_ = false;
    }

    const TerminalSize size = QuerySize().value_or(ASSUMED_SIZE);
    const int rows = vga.rows;
    if (size != drawnSize_ || rows != drawnRows_) Invalidate();
    const bool cleared = drawn_.empty();
    if (cleared) {
        out += capabilities_.clear;
        drawn_.assign(static_cast<size_t>(rows) * COLUMNS, Cell{~char32_t{0}, 0});
        drawnSize_ = size;
        drawnRows_ = rows;
        cursorRow_ = cursorColumn_ = sgrAttribute_ = -1;
    }

    const int visibleRows = VisibleRows(size, rows);
    const bool notice = size.columns < COLUMNS || visibleRows < std::min(size.rows, rows);
    const int visibleColumns = std::min(COLUMNS, size.columns);
    const uint8_t* text = machine_.memory.data() + platform::TEXT_MEMORY_ADDRESS;
    for (int row = 0; row < visibleRows; ++row) {
        for (int column = 0; column < visibleColumns; ++column) {
            const uint8_t* cell = text + row * hw::vga::BYTES_PER_ROW + column * 2;
            const Cell shown{CellCodePoint(vga, cell[0]), cell[1]};
            if (drawn_[static_cast<size_t>(row) * COLUMNS + column] != shown) {
                DrawCell(out, row, column, shown);
            }
        }
    }
    if (notice && cleared) DrawSizeNotice(out, size, rows);
    return out;
}

std::optional<TerminalSize> ScreenRenderer::QuerySize() const {
    if (fixedSize_) return fixedSize_;
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
    return TerminalSize{ws.ws_col, ws.ws_row};
}

// All rows when they fit; the 25-row screen without its bottom frame row on 24 rows; else the
// rows above the notice line.
int ScreenRenderer::VisibleRows(TerminalSize size, int rows) const {
    if (size.columns >= COLUMNS && size.rows >= rows) return rows;
    if (size.columns >= COLUMNS && rows == SHORT_SCREEN_ROWS && size.rows == rows - 1) {
        return size.rows;
    }
    return std::clamp(size.rows - 1, 0, rows);
}

void ScreenRenderer::Invalidate() {
    drawn_.clear();
}

void ScreenRenderer::DrawCell(std::string& out, int row, int column, Cell cell) {
    if (row != cursorRow_ || column != cursorColumn_) {
        capabilities_.appendCursor(out, row, column);
    }
    // Without colours every attribute looks the same.
    const int attribute = capabilities_.colours == 0 ? 0 : cell.attribute;
    if (attribute != sgrAttribute_) {
        out += capabilities_.attribute[static_cast<size_t>(attribute)];
        sgrAttribute_ = attribute;
    }
    AppendUtf8(out, cell.shown);
    cursorRow_ = row;
    // After the last column a terminal may or may not have wrapped: position explicitly next time.
    cursorColumn_ = column + 1 < drawnSize_.columns ? column + 1 : -1;
    drawn_[static_cast<size_t>(row) * COLUMNS + column] = cell;
}

// One line at the foot of a terminal too small for the text mode.
void ScreenRenderer::DrawSizeNotice(std::string& out, TerminalSize size, int rows) {
    if (size.rows < 1 || size.columns < 1) return;
    std::string notice = "ZIRK needs a terminal of " + std::to_string(COLUMNS) + "x" +
                         std::to_string(rows) + "; this one is " + std::to_string(size.columns) +
                         "x" + std::to_string(size.rows);
    notice.resize(std::min<size_t>(notice.size(), static_cast<size_t>(size.columns)));
    capabilities_.appendCursor(out, size.rows - 1, 0);
    out += capabilities_.reverse;
    out += notice;
    sgrAttribute_ = cursorRow_ = cursorColumn_ = -1;
}

void ScreenRenderer::Write(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The terminal shares a non-blocking file description with the key reader.
            pollfd waiting{fd_, POLLOUT, 0};
            if (poll(&waiting, 1, WRITE_WAIT_MS) <= 0) return;
        } else {
            return;
        }
    }
}

}  // namespace host
