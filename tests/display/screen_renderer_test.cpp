// The terminal renderer on a bare machine: console versus text screen, changed cells only, colours,
// code page 437 and glyph cells, small and resized terminals, and the file descriptor side.
#include "host/screen_renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "display/bar_glyphs.h"
#include "machine/machine.h"
#include "platform/memory.h"

namespace host {
namespace {

constexpr std::string_view ENTER = "\x1b[?1049h";
constexpr std::string_view CLEAR = "\x1b[2J";

// Just enough of a terminal to see what the renderer's bytes show: cursor positions, clears and
// UTF-8 text; colours and modes are skipped. Writing past the last column is dropped.
class MiniTerminal {
  public:
    MiniTerminal(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(rows, std::u32string(columns, U' ')) {}
    void Feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            if (bytes[i] == '\x1b') {
                size_t end = i + 2;
                while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end])))
                    ++end;
                Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
                continue;
            }
            const auto lead = static_cast<unsigned char>(bytes[i]);
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
            for (int k = 1; k < length; ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
            if (row_ < rows_ && column_ < columns_) cells_[row_][column_] = c;
            ++column_;
            i += length;
        }
    }
    char32_t At(int row, int column) const { return cells_[row][column]; }
    std::u32string Row(int row) const { return cells_[row]; }

  private:
    void Control(const std::string& parameters, char final) {
        if (final == 'H') {
            const size_t semicolon = parameters.find(';');
            row_ = std::stoi(parameters.substr(0, semicolon)) - 1;
            column_ = std::stoi(parameters.substr(semicolon + 1)) - 1;
        } else if (final == 'J') {
            for (auto& row : cells_) row.assign(columns_, U' ');
        }
    }
    int columns_, rows_;
    std::vector<std::u32string> cells_;
    int row_ = 0, column_ = 0;
};

class ScreenRendererTest : public ::testing::Test {
  protected:
    // Mode 03h as the BIOS sets it: blank cells, light grey on black.
    void ModeSet() {
        machine.vga.SetMode3();
        for (int cell = 0; cell < 80 * 50; ++cell) Put(cell / 80, cell % 80, ' ', 0x07);
    }
    void Put(int row, int column, uint8_t character, uint8_t attribute) {
        uint8_t* cell =
            machine.memory.data() + platform::TEXT_MEMORY_ADDRESS + row * 160 + column * 2;
        cell[0] = character;
        cell[1] = attribute;
    }
    // A mode set and one drawn cell, already on the terminal.
    void ShowTextScreen(ScreenRenderer& renderer) {
        ModeSet();
        Put(0, 0, 'A', 0x1F);
        ASSERT_NE(renderer.Update().find(ENTER), std::string::npos);
    }

    machine::Machine machine;
};

TEST_F(ScreenRendererTest, ConsoleUntilTheFirstChangeAfterAModeSet) {
    ScreenRenderer renderer(machine, -1, {80, 25});
    Put(0, 0, 'X', 0x07);  // before any mode set: the console is what the terminal shows
    EXPECT_EQ(renderer.Update(), "");
    ModeSet();
    EXPECT_EQ(renderer.Update(), "");
    EXPECT_FALSE(renderer.ShowingTextScreen());

    Put(0, 0, 'A', 0x1F);
    const std::string out = renderer.Update();
    EXPECT_EQ(out.rfind(ENTER, 0), 0u) << "starts with the alternate screen";
    EXPECT_NE(out.find(CLEAR), std::string::npos);
    EXPECT_NE(out.find("\x1b[1;1H\x1b[97;44mA"), std::string::npos);
    EXPECT_TRUE(renderer.ShowingTextScreen());
    EXPECT_EQ(renderer.Update(), "") << "nothing changed";
}

TEST_F(ScreenRendererTest, RedrawsOnlyChangedCells) {
    ScreenRenderer renderer(machine, -1, {80, 25});
    ShowTextScreen(renderer);

    Put(5, 10, 'Z', 0x1E);
    EXPECT_EQ(renderer.Update(), "\x1b[6;11H\x1b[93;44mZ");
    // Neighbours in one run: one cursor move, one colour change.
    Put(7, 0, 'a', 0x1F);
    Put(7, 1, 'b', 0x1F);
    Put(7, 3, 'c', 0x1F);
    EXPECT_EQ(renderer.Update(), "\x1b[8;1H\x1b[97;44mab\x1b[8;4Hc");
    // A colour change alone is a change.
    Put(7, 3, 'c', 0x1E);
    EXPECT_EQ(renderer.Update(), "\x1b[8;4H\x1b[93;44mc");
}

TEST_F(ScreenRendererTest, AttributesBecomeSixteenColours) {
    struct Case {
        uint8_t attribute;
        const char* sgr;
    };
    const Case cases[] = {
        {0x1F, "\x1b[97;44m"},  {0x1E, "\x1b[93;44m"}, {0x08, "\x1b[90;40m"}, {0x78, "\x1b[90;47m"},
        {0x18, "\x1b[90;44m"},  {0x4C, "\x1b[91;41m"}, {0x26, "\x1b[33;42m"}, {0x53, "\x1b[36;45m"},
        {0xCE, "\x1b[93;101m"},  // the blink bit as a bright background
        {0xF0, "\x1b[30;107m"}, {0x07, "\x1b[37;40m"},
    };
    ScreenRenderer renderer(machine, -1, {80, 25});
    ShowTextScreen(renderer);
    for (const Case& c : cases) {
        Put(3, 3, 'x', c.attribute);
        EXPECT_EQ(renderer.Update(), std::string("\x1b[4;4H") + c.sgr + "x") << int{c.attribute};
        Put(3, 3, 'y', 0x70);
        renderer.Update();
    }
}

TEST_F(ScreenRendererTest, CodePage437AndLoadedGlyphsAsUnicode) {
    ScreenRenderer renderer(machine, -1, {80, 25});
    ShowTextScreen(renderer);
    machine.vga.LoadGlyphs(zirk::barGlyphs8x16.data(), 5, 0xD0, 16);
    const std::array<uint8_t, 9> codes = {0xDB, 0xE1, 0x1A, 0xC4, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4};
    for (size_t i = 0; i < codes.size(); ++i) Put(2, static_cast<int>(i), codes[i], 0x1F);
    EXPECT_EQ(renderer.Update(), "\x1b[3;1H\x1b[97;44m█ß→─█ ▎▌▊");
}

TEST_F(ScreenRendererTest, ModeSetGivesTheConsoleBack) {
    ScreenRenderer renderer(machine, -1, {80, 25});
    ShowTextScreen(renderer);
    ModeSet();
    EXPECT_EQ(renderer.Update(), ScreenRenderer::RESTORE_SEQUENCE);
    EXPECT_FALSE(renderer.ShowingTextScreen());
    EXPECT_EQ(renderer.Update(), "");

    Put(1, 1, 'B', 0x1F);
    EXPECT_EQ(renderer.Update().rfind(ENTER, 0), 0u);
}

TEST_F(ScreenRendererTest, NewScreenBuiltSinceTheModeSetIsDrawnAfresh) {
    ScreenRenderer renderer(machine, -1, {80, 25});
    ShowTextScreen(renderer);
    ModeSet();
    Put(0, 0, 'A', 0x1F);  // the same cell as before, but the mode set cleared the terminal's idea
    const std::string out = renderer.Update();
    EXPECT_EQ(out.find("\x1b[?1049l"), std::string::npos) << "no flash of the console";
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_NE(out.find("\x1b[1;1H\x1b[97;44mA"), std::string::npos);
    EXPECT_TRUE(renderer.ShowingTextScreen());
}

TEST_F(ScreenRendererTest, SmallTerminalShowsWhatFitsAndSaysWhatIsNeeded) {
    ScreenRenderer renderer(machine, -1, {70, 24});
    ModeSet();
    machine.vga.LoadRomFont8x8();
    Put(0, 69, 'E', 0x1F);  // the last column that fits
    Put(0, 70, 'F', 0x1F);
    Put(22, 0, 'G', 0x1F);  // the last row that fits above the notice
    Put(23, 0, 'H', 0x1F);
    Put(49, 79, '#', 0x1F);
    const std::string out = renderer.Update();
    MiniTerminal small(70, 24);
    small.Feed(out);
    EXPECT_EQ(small.At(0, 69), U'E');
    EXPECT_EQ(small.At(22, 0), U'G');
    EXPECT_EQ(small.Row(23).substr(0, 49), U"ZIRK needs a terminal of 80x50; this one is 70x24");
    EXPECT_EQ(out.find('F'), std::string::npos);
    EXPECT_EQ(out.find('#'), std::string::npos);
    EXPECT_EQ(out.find("\x1b[25;"), std::string::npos) << "nothing below the terminal";

    // Resized to fit: everything is drawn again, the notice is gone.
    renderer.SetFixedSize({80, 50});
    const std::string resized = renderer.Update();
    MiniTerminal large(80, 50);
    large.Feed(resized);
    EXPECT_EQ(large.At(0, 70), U'F');
    EXPECT_EQ(large.At(23, 0), U'H');
    EXPECT_EQ(large.At(49, 79), U'#');
    EXPECT_EQ(resized.find("ZIRK needs"), std::string::npos);
}

TEST_F(ScreenRendererTest, FullDrawShowsTheWholeScreen) {
    ScreenRenderer renderer(machine, -1, {100, 30});
    ModeSet();
    for (int column = 0; column < 80; ++column) Put(24, column, 0xDB, 0x08);
    Put(10, 40, 0x1A, 0x1F);
    MiniTerminal terminal(100, 30);
    terminal.Feed(renderer.Update());
    EXPECT_EQ(terminal.Row(24).substr(0, 81), std::u32string(80, U'\u2588') + U' ');
    EXPECT_EQ(terminal.At(10, 40), U'\u2192');
    EXPECT_EQ(terminal.At(10, 39), U' ');
}

// How many rows of the screen a terminal shows, and whether it says it is too small: the 25-row
// screen gives up its bottom frame row on 24 rows and no more.
TEST_F(ScreenRendererTest, TerminalHeightsForEachScreen) {
    struct Case {
        int screenRows;
        int terminalRows;
        int shownRows;
        bool notice;
    };
    const Case cases[] = {
        {25, 26, 25, false}, {25, 25, 25, false}, {25, 24, 24, false}, {25, 23, 22, true},
        {25, 2, 1, true},    {50, 50, 50, false}, {50, 49, 48, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenRows) + " rows on " + std::to_string(c.terminalRows));
        ScreenRenderer renderer(machine, -1, {80, c.terminalRows});
        ModeSet();
        if (c.screenRows == 50) machine.vga.LoadRomFont8x8();
        for (int row = 0; row < c.screenRows; ++row) Put(row, 0, 'a' + row % 26, 0x1F);
        const std::string out = renderer.Update();
        MiniTerminal terminal(80, c.terminalRows);
        terminal.Feed(out);
        for (int row = 0; row < c.shownRows; ++row) {
            EXPECT_EQ(terminal.At(row, 0), char32_t('a' + row % 26)) << "row " << row;
        }
        EXPECT_EQ(out.find("\x1b[" + std::to_string(c.shownRows + 1) + ";1H\x1b[97;44m"),
                  std::string::npos)
            << "a row below the last one shown was drawn";
        EXPECT_EQ(out.find("ZIRK needs") != std::string::npos, c.notice);
    }
}

// The renderer writes what its capabilities say: their cursor moves, their colours, and with
// the colours dropped (NO_COLOR) not one colour change between differently coloured cells.
TEST_F(ScreenRendererTest, DrawsWithTheTerminalsOwnSequences) {
    TerminalCapabilities own = TerminalCapabilities::Ansi();
    own.enterScreen = "<enter>";
    own.leaveScreen = "<leave>";
    own.clear = "<clear>";
    own.reset = "<reset>";
    own.appendCursor = [](std::string& out, int row, int column) {
        out += "<" + std::to_string(row) + "," + std::to_string(column) + ">";
    };
    for (int attribute = 0; attribute < 256; ++attribute) {
        own.attribute[attribute] = "<" + std::to_string(attribute) + ">";
    }
    {
        ScreenRenderer renderer(machine, -1, {80, 25}, own);
        ModeSet();
        Put(0, 0, 'A', 0x1F);
        Put(0, 1, 'B', 0x4E);
        // The rest of the screen is blank, light grey on black (7).
        const std::string drawn = "<enter><clear><0,0><31>A<78>B<7> ";
        EXPECT_EQ(renderer.Update().rfind(drawn, 0), 0u);
        EXPECT_EQ(renderer.RestoreSequence(), "<leave>");
        renderer.Redraw(true);
        EXPECT_EQ(renderer.Update().rfind(drawn, 0), 0u);
    }
    own.DropColours();
    ScreenRenderer plain(machine, -1, {80, 25}, own);
    ModeSet();
    Put(0, 0, 'A', 0x1F);
    Put(0, 1, 'B', 0x4E);
    Put(1, 0, 'C', 0x70);
    const std::string out = plain.Update();
    EXPECT_EQ(out.rfind("<enter><clear><0,0><reset>AB ", 0), 0u) << out;
    EXPECT_NE(out.find("<1,0>C"), std::string::npos) << out;
    EXPECT_EQ(out.find("<reset>", 20), std::string::npos) << "one reset for the whole screen";
}

TEST_F(ScreenRendererTest, ATerminalWithoutCursorAddressingIsNotDrawnOn) {
    TerminalCapabilities dumb = TerminalCapabilities::Ansi();
    dumb.addressing = false;
    ScreenRenderer renderer(machine, -1, {80, 25}, dumb);
    EXPECT_FALSE(renderer.Draws());
    ModeSet();
    Put(0, 0, 'A', 0x1F);
    EXPECT_EQ(renderer.Update(), "");
    EXPECT_FALSE(renderer.ShowingTextScreen());
}

// A resize (or a terminal written over while the run was stopped) draws every cell again.
TEST_F(ScreenRendererTest, RedrawDrawsEveryCellAgain) {
    ScreenRenderer renderer(machine, -1, {80, 25});
    ShowTextScreen(renderer);
    Put(7, 7, 'q', 0x1E);
    renderer.Update();
    EXPECT_EQ(renderer.Update(), "");
    renderer.Redraw(false);
    const std::string out = renderer.Update();
    EXPECT_EQ(out.find(ENTER), std::string::npos) << "the alternate screen is still up";
    MiniTerminal terminal(80, 25);
    terminal.Feed(out);
    EXPECT_EQ(terminal.At(0, 0), U'A');
    EXPECT_EQ(terminal.At(7, 7), U'q');
    EXPECT_EQ(terminal.At(24, 79), U' ');
    EXPECT_NE(out.find(CLEAR), std::string::npos);
}

class PipeTest : public ScreenRendererTest {
  protected:
    void SetUp() override { ASSERT_EQ(pipe2(fds_.data(), O_NONBLOCK), 0); }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    std::string Drain() {
        std::string bytes;
        char buffer[65536];
        ssize_t n;
        while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
        return bytes;
    }
    int WriteEnd() const { return fds_[1]; }

    std::array<int, 2> fds_{};
};

TEST_F(PipeTest, NotATerminalDrawsNothing) {
    ScreenRenderer renderer(machine, WriteEnd());
    ModeSet();
    Put(0, 0, 'A', 0x1F);
    renderer.Refresh();
    EXPECT_EQ(renderer.Update(), "");
    EXPECT_EQ(Drain(), "");
}

TEST_F(PipeTest, RefreshWritesAtMostOncePerIntervalOfCardTime) {
    {
        ScreenRenderer renderer(machine, WriteEnd(), {80, 25});
        ModeSet();
        Put(0, 0, 'A', 0x1F);
        renderer.Refresh();
        EXPECT_NE(Drain().find("A"), std::string::npos);

        Put(0, 1, 'B', 0x1F);
        machine.clock.now += ScreenRenderer::MIN_INTERVAL - 1;
        renderer.Refresh();
        EXPECT_EQ(Drain(), "");
        machine.clock.now += 1;
        renderer.Refresh();
        EXPECT_EQ(Drain(), "\x1b[1;2H\x1b[97;44mB");
    }
    // The end of the renderer gives the console back.
    EXPECT_EQ(Drain(), ScreenRenderer::RESTORE_SEQUENCE);
}

TEST_F(PipeTest, ConsoleOutputAfterAModeSetLandsOnTheConsole) {
    ScreenRenderer renderer(machine, WriteEnd(), {80, 25});
    ModeSet();
    Put(0, 0, 'A', 0x1F);
    renderer.Refresh();
    Drain();

    renderer.BeforeConsoleOutput();  // no mode set since: the text screen stays
    EXPECT_EQ(Drain(), "");
    ModeSet();
    renderer.BeforeConsoleOutput();
    EXPECT_EQ(Drain(), ScreenRenderer::RESTORE_SEQUENCE);
    EXPECT_FALSE(renderer.ShowingTextScreen());
    EXPECT_EQ(renderer.Update(), "");
}

}  // namespace
}  // namespace host
