// Fills the live fields of the status screen. Every field is formatted into a small buffer and
// written with PutText, so it takes its colour from the template cell beneath it.
#include "display/status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "display/bar_glyphs.h"
#include "display/screen.h"
#include "display/screen_template.h"
#include "driver/driver_state.h"
#include "engine/period_table.h"
#include "engine/player.h"
#include "gus/card.h"
#include "module/effect_names.h"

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
constexpr const char* EFFECT_OUT_OF_RANGE = "BUG: please report!!  ";

__attribute__((format(printf, 3, 4))) void PutFormatted(int row, int column, const char* format,
                                                        ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PutText(row, column, text);
}

// One step of the bar towards the channel's level.
uint8_t FollowLevel(uint8_t shown, uint8_t level) {
    int d = shown;
    if (level > d)
        d = std::min(d + LEVEL_STEP, DISPLAY_LEVEL_MAX);
    else if (level < d)
        d = std::max(d - LEVEL_STEP, 0);
    return static_cast<uint8_t>(d);
}

void DrawBar(int row, uint8_t quarters) {
    char bar[SCREEN_COLUMNS];
    int n = 0;
    for (int cell = 0; cell < quarters / 4; ++cell) bar[n++] = static_cast<char>(GLYPH_FULL);
    bar[n++] = static_cast<char>(GLYPH_EMPTY + quarters % 4);
    while (BAR_FIRST_COLUMN + n <= BAR_LAST_BLANK_COLUMN) bar[n++] = ' ';
    bar[n] = '\0';
    PutText(row, BAR_FIRST_COLUMN, bar);
}

void ShowChannel(int index, const Channel& channel) {
    const int row = FIRST_CHANNEL_ROW + index;
    const uint16_t note = NoteFromPeriod(static_cast<uint16_t>(channel.outputPeriod & 0xFFFF));
    if (channel.muted) {
        PutText(row, NOTE_COLUMN, "MUT");
    } else if (note > LAST_NOTE) {
        PutText(row, NOTE_COLUMN, "---");
    } else {
        PutText(row, NOTE_COLUMN, noteNames[note % 12]);
        PutFormatted(row, OCTAVE_COLUMN, "%1u", unsigned{note / 12u});
    }

    if (channel.instrument == NO_INSTRUMENT) {
        PutText(row, INSTRUMENT_COLUMN, "---");
    } else {
        PutFormatted(row, INSTRUMENT_COLUMN, "%3u", unsigned{channel.instrument});
    }
    PutFormatted(row, FREQUENCY_COLUMN, "%6u", unsigned{channel.frequency});
    PutFormatted(row, VOLUME_COLUMN, "%3u", unsigned{channel.volume});
    PutFormatted(row, PAN_COLUMN, "%3u", unsigned{channel.pan});
    PutText(row, EFFECT_COLUMN,
            channel.rowEffect < EFFECT_CODE_COUNT ? effectNames[channel.rowEffect]
                                                  : EFFECT_OUT_OF_RANGE);

    displayLevel[index] = FollowLevel(displayLevel[index], channel.level);
    DrawBar(row, displayLevel[index]);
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
    PutFormatted(9, 21, "%3u", static_cast<unsigned>(module.orderCount - 1));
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
    PutText(FIRST_CHANNEL_ROW + previousSelected, MARKER_COLUMN, " ");
    PutText(FIRST_CHANNEL_ROW + selectedChannel, MARKER_COLUMN, "\x1A");
    previousSelected = selectedChannel;

    PutFormatted(9, 70, "%5u", unsigned{player.masterVolume});
    PutFormatted(6, 15, "%3u", unsigned{player.speed});
    PutFormatted(7, 15, "%3u", unsigned{player.tempo});
    PutFormatted(8, 15, "%3u", unsigned{player.row});
    PutFormatted(8, 21, "%3u", static_cast<unsigned>(player.patternRowCount - 1));
    PutFormatted(9, 15, "%3u", unsigned{player.order});
    PutFormatted(10, 15, "%3u", unsigned{player.pattern});

    const int channels = std::min<int>(player.channelCount, MAX_CHANNELS);
    for (int i = 0; i < channels; ++i) {
        if (player.channels[i] != nullptr) ShowChannel(i, *player.channels[i]);
    }
}

void ResetStatusState() {
    displayLevel.fill(0);
    previousSelected = 0;
}

}  // namespace zirk
