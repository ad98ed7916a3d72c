// What the page's screen element shows: the console (the banner, the loading line, the report at
// the end), or the text screen the program built in VGA memory, cell by cell.
#pragma once

#include <cstdint>
#include <vector>

namespace machine {
class Machine;
}

namespace web {

// A cell as the page reads it: the code point shown in the low bits, the attribute byte above.
inline constexpr int CELL_ATTRIBUTE_SHIFT = 21;
inline constexpr uint32_t CELL_CODE_POINT_MASK = (1u << CELL_ATTRIBUTE_SHIFT) - 1;

class PageScreen {
  public:
    explicit PageScreen(const machine::Machine& machine) : machine_(machine) {}

    // True while the text screen is up. It comes up at the first drawing after a mode set and
    // goes when a mode set leaves text memory blank, as on the terminal.
    bool ShowingTextScreen();
    // Console text is about to be written: after a mode set the console is shown again.
    void BeforeConsoleOutput();

    // The rows of the current text mode, 80 cells each.
    const std::vector<uint32_t>& Cells();
    int Rows() const;

  private:
    const machine::Machine& machine_;
    bool textScreen_ = false;
    uint32_t modeSets_ = 0;
    std::vector<uint32_t> cells_;
};

}  // namespace web
