// Fills the live fields of the status screen. Only characters are written, so every field takes
// its colour from the template cell beneath it. The per-tick fields go straight into their cells
// through the run-time library's formatted print into cells.
#include "display/status.h"

#include <algorithm>
#include <string_view>

#include "display/bar_glyphs.h"
#include "display/screen.h"
#include "display/screen_template.h"
#include "driver/driver_state.h"
#include "engine/period_table.h"
#include "engine/player.h"
#include "gus/card.h"
#include "hw/vga.h"
#include "module/effect_names.h"
#include "platform/text_format.h"

namespace zirk {

std::array<uint8_t, 32> displayLevel{};
int32_t previousSelected = 0;

namespace {

constexpr int NOTE_COLUMN = 6;
constexpr int OCTAVE_COLUMN = 8;
constexpr int INSTRUMENT_COLUMN = 11;
constexpr int FREQUENCY_COLUMN = 16;
constexpr int VOLUME_COLUMN = 24;
constexpr int PAN_COLUMN = 29;
constexpr int EFFECT_COLUMN = 34;
constexpr int BAR_FIRST_COLUMN = 60;
constexpr int BAR_LAST_BLANK_COLUMN = 75;
constexpr int MARKER_COLUMN = 1;
constexpr int LEVEL_STEP = 2;
constexpr uint16_t LAST_NOTE = 119;
constexpr std::string_view EFFECT_OUT_OF_RANGE = "BUG: please report!!  ";
constexpr size_t NOTE_NAME_LENGTH = 2;

static_assert(std::ranges::all_of(noteNames, [](std::string_view name) {
    return name.size() == NOTE_NAME_LENGTH;
}));
static_assert(std::ranges::all_of(effectNames, [](std::string_view name) {
    return name.size() == EFFECT_NAME_LENGTH;
}));
static_assert(EFFECT_OUT_OF_RANGE.size() == EFFECT_NAME_LENGTH);

// A field's text is cut here, as its 64-byte buffer would cut it.
constexpr size_t FIELD_CHARACTERS = 63;

// The once-per-module fields, through PutChars. Their formats hold no %c, so the text has no NUL
// that PutChars would write where PutText would stop.
template <typename... Args>
void PutFormatted(int row, int column, std::string_view format, Args... args) {
    char text[FIELD_CHARACTERS + 1];
    const size_t length = platform::Sprintf(text, format, args...);
    PutChars(row, column, {text, std::min(length, FIELD_CHARACTERS)});
}

// The per-tick fields of one row, written straight into its cells: the same characters as
// PutFormatted and PutText, without a buffer or clipping.
class RowCells {
  public:
    RowCells(uint8_t* window, int row) : cells_(window + row * SCREEN_ROW_BYTES) {}

    template <typename... Args>
    void Field(int column, std::string_view format, Args... args) const {
        platform::SprintfCells(Cell(column), FIELD_CHARACTERS, format, args...);
    }
    // Texts of at most a row's length (the longest is a bar).
    void Put(int column, std::string_view text) const {
        platform::WriteCells(Cell(column), text.substr(0, SCREEN_COLUMNS));
    }

  private:
    uint8_t* Cell(int column) const { return cells_ + column * 2; }
    uint8_t* cells_;
};

// The rows written through RowCells are template rows, and a field starts inside its row: what
// it writes, even run on past the row's end, stays in the text window.
static_assert(FIRST_CHANNEL_ROW + MAX_CHANNELS <= TEMPLATE_ROWS);
static_assert(TEMPLATE_ROWS * SCREEN_ROW_BYTES +
                  2 * int(std::max(FIELD_CHARACTERS, size_t{SCREEN_COLUMNS})) <=
              hw::vga::TEXT_WINDOW_BYTES);

// One step of the bar towards the channel's level.
uint8_t FollowLevel(uint8_t shown, uint8_t level) {
    int d = shown;
    if (level > d)
        d = std::min(d + LEVEL_STEP, DISPLAY_LEVEL_MAX);
    else if (level < d)
        d = std::max(d - LEVEL_STEP, 0);
    return static_cast<uint8_t>(d);
}

void DrawBar(const RowCells& cells, uint8_t quarters) {
    char bar[SCREEN_COLUMNS];
    int n = 0;
    for (int cell = 0; cell < quarters / 4; ++cell) bar[n++] = static_cast<char>(GLYPH_FULL);
    bar[n++] = static_cast<char>(GLYPH_EMPTY + quarters % 4);
    while (BAR_FIRST_COLUMN + n <= BAR_LAST_BLANK_COLUMN) bar[n++] = ' ';
    cells.Put(BAR_FIRST_COLUMN, {bar, static_cast<size_t>(n)});
}

void ShowChannel(uint8_t* window, int index, const Channel& channel) {
    const RowCells cells(window, FIRST_CHANNEL_ROW + index);
    const uint16_t note = NoteFromPeriod(static_cast<uint16_t>(channel.outputPeriod & 0xFFFF));
    if (channel.muted) {
        cells.Put(NOTE_COLUMN, "MUT");
    } else if (note > LAST_NOTE) {
        cells.Put(NOTE_COLUMN, "---");
    } else {
        cells.Put(NOTE_COLUMN, {noteNames[note % 12], NOTE_NAME_LENGTH});
        cells.Field(OCTAVE_COLUMN, "%1u", unsigned{note / 12u});
    }

    if (channel.instrument == NO_INSTRUMENT) {
        cells.Put(INSTRUMENT_COLUMN, "---");
    } else {
        cells.Field(INSTRUMENT_COLUMN, "%3u", unsigned{channel.instrument});
    }
    cells.Field(FREQUENCY_COLUMN, "%6u", unsigned{channel.frequency});
    cells.Field(VOLUME_COLUMN, "%3u", unsigned{channel.volume});
    cells.Field(PAN_COLUMN, "%3u", unsigned{channel.pan});
    cells.Put(EFFECT_COLUMN,
              channel.rowEffect < EFFECT_CODE_COUNT
                  ? std::string_view(effectNames[channel.rowEffect], EFFECT_NAME_LENGTH)
                  : EFFECT_OUT_OF_RANGE);

    displayLevel[index] = FollowLevel(displayLevel[index], channel.level);
    DrawBar(cells, displayLevel[index]);
}

}  // namespace

void ShowModuleInfo() {
    if (currentModule == nullptr) return;
    const Module& module = *currentModule;
    PutFormatted(3, 15, "%.*s", int(sizeof module.fileName), module.fileName);
    PutFormatted(4, 15, "%-42.42s", module.title);
    PutFormatted(5, 15, "%3u", unsigned{module.instrumentCount});
    PutFormatted(6, 15, "%3u", unsigned{module.initialSpeed});
    PutFormatted(7, 15, "%3u", unsigned{module.initialTempo});
    PutText(8, 21, " 00");
    // A song of no orders still plays order 0: that is its last order too.
    PutFormatted(9, 21, "%3u", static_cast<unsigned>(std::max<int>(module.orderCount, 1) - 1));
    PutFormatted(10, 21, "%3u", unsigned{module.lastPattern});
}

void ShowCardInfo() {
    PutFormatted(4, 70, "%5X", unsigned{gusCard.basePort});
    PutFormatted(5, 70, "%5u", unsigned{gusCard.irq});
    PutFormatted(6, 70, "%5u", unsigned{gusCard.dramKilobytes});
    PutFormatted(7, 70, "%5u", unsigned{gusCard.dramFreeBytes >> 10});
    PutFormatted(8, 70, "%5u", unsigned{gusCard.outputFrequency});
}

void UpdateStatus() {
    // The selection of a module with more channels than this screen has rows was carried over:
    // its row may be the frame below the channels, which keeps its cell.
    if (previousSelected >= 0 && previousSelected < ChannelRowsShown()) {
        PutChars(FIRST_CHANNEL_ROW + previousSelected, MARKER_COLUMN, " ");
    }
    PutChars(FIRST_CHANNEL_ROW + selectedChannel, MARKER_COLUMN, "\x1A");
    previousSelected = selectedChannel;

    uint8_t* const window = TextCells();
    RowCells(window, 9).Field(70, "%5u", unsigned{player.masterVolume});
    RowCells(window, 6).Field(15, "%3u", unsigned{player.speed});
    RowCells(window, 7).Field(15, "%3u", unsigned{player.tempo});
    const RowCells rowLine(window, 8);
    rowLine.Field(15, "%3u", unsigned{player.row});
    rowLine.Field(21, "%3u", static_cast<unsigned>(player.patternRowCount - 1));
    RowCells(window, 9).Field(15, "%3u", unsigned{player.order});
    RowCells(window, 10).Field(15, "%3u", unsigned{player.pattern});

    const int channels = std::min<int>(player.channelCount, MAX_CHANNELS);
    for (int i = 0; i < channels; ++i) {
        if (player.channels[i] != nullptr) ShowChannel(window, i, *player.channels[i]);
    }
}

void ResetStatusState() {
    displayLevel.fill(0);
    previousSelected = 0;
}

}  // namespace zirk
