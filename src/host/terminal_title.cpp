/*
 * Formats play times into a title and sends it as escape sequences, remembering the last text so
 * that repeats write nothing.
 */
#include "host/terminal_title.h"

#include <cinttypes>

namespace host {
namespace {

std::string MinutesSeconds(machine::Nanoseconds time) {
    // Fractions of a second are dropped and minutes run past 59: 3725.9 s gives 62:05.
    const int64_t seconds = time / machine::NS_PER_SECOND;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    return text;
}

}  // namespace

std::string TitleText(const std::string& module, machine::Nanoseconds music,
                      machine::Nanoseconds length, bool paused) {
    // A negative length means unknown; zero is a real length and shows as 0:00.
    std::string text = "ZIRK: " + module + " " + MinutesSeconds(music) + " / " +
                       (length >= 0 ? MinutesSeconds(length) : "?");
    if (paused) text += " (paused)";
    return text;
}

void TerminalTitle::Show(const std::string& text) {
    if (out_ == nullptr || text == shown_) return;
    // The title stack keeps the terminal's own title; OSC 2 sets the window title.
    if (!saved_) std::fputs("\x1B[22;0t", out_);
    saved_ = true;
    shown_ = text;
    std::fprintf(out_, "\x1B]2;%s\x07", text.c_str());
    std::fflush(out_);
}

void TerminalTitle::Restore() {
    if (out_ == nullptr || !saved_) return;
    std::fputs(RESTORE_SEQUENCE, out_);
    std::fflush(out_);
    // Forgetting both lets a later Show save the title again and write even the same text.
    saved_ = false;
    shown_.clear();
}

}  // namespace host
