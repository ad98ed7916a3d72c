// The formatter for a format given as text: split, then laid out like the program's own fields.
#include "display/text_format.h"

namespace zirk {

size_t FormatText(std::span<char> out, std::string_view format, std::span<const FormatArg> args) {
    return FormatText(out, format::Split(format), args);
}

}  // namespace zirk
