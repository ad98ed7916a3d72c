// The run-time library's formatted print: snprintf for the conversions a DOS program's text uses,
// with the C library's text byte for byte, and the same straight into text-mode cells.
//
// Accepted: literal text, "%%", and %[-0][width|*][.precision|.*] followed by d, i, c (int), u, x,
// X (unsigned) or s (a C string; with a precision, at most that many characters are read).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

enum class ArgKind : uint8_t { INT, UNSIGNED, TEXT };

// One argument of a conversion, or of a '*' width or precision.
struct FormatArg {
    constexpr FormatArg(int value) : kind(ArgKind::INT), number(static_cast<uint32_t>(value)) {}
    constexpr FormatArg(unsigned value) : kind(ArgKind::UNSIGNED), number(value) {}
    constexpr FormatArg(const char* value) : kind(ArgKind::TEXT), text(value) {}

    ArgKind kind;
    union {
        uint32_t number;
        const char* text;
    };
};

// Formats `args` by `format` into `out` as std::snprintf(out.data(), out.size(), ...) would: the
// text is cut to out.size() - 1 characters and terminated. Returns the full length the text
// would have had. A format outside the accepted set gives no text; an argument of the wrong kind
// or a missing one ends the text there.
size_t FormatText(std::span<char> out, std::string_view format, std::span<const FormatArg> args);

// The same straight into text-mode cells from `cells`: the characters into every other byte, the
// attribute bytes between them untouched, at most `capacity` characters and no terminator.
// Returns the full length, as FormatText.
size_t FormatCells(uint8_t* cells, size_t capacity, std::string_view format,
                   std::span<const FormatArg> args);

// The characters of `text` into consecutive text-mode cells from `cells`; attributes stay.
void WriteCells(uint8_t* cells, std::string_view text);

// The two above with the arguments as they are: sprintf's way of calling.
template <typename... Args>
size_t Sprintf(std::span<char> out, std::string_view format, Args... args) {
    const std::array<FormatArg, sizeof...(Args)> packed{FormatArg(args)...};
    return FormatText(out, format, packed);
}
template <typename... Args>
size_t SprintfCells(uint8_t* cells, size_t capacity, std::string_view format, Args... args) {
    const std::array<FormatArg, sizeof...(Args)> packed{FormatArg(args)...};
    return FormatCells(cells, capacity, format, packed);
}

}  // namespace platform
