// The status screen's own printf-style formatter: the conversions its fields use, with the C
// library's text byte for byte, at a fraction of vsnprintf's cost (the fields are rewritten every
// tick). A format is split into pieces once, at compile time for the program's fields, and then
// only laid out.
//
// Accepted: literal text, "%%", and %[-0][width|*][.precision|.*] followed by d, i, c (int), u, x,
// X (unsigned) or s (a C string; with a precision, at most that many characters are read).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace zirk {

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

namespace format {

inline constexpr int NONE = -1;      // no width or precision given
inline constexpr int FROM_ARG = -2;  // '*': taken from the next argument
// Literal widths and precisions stop growing here, far beyond any screen.
inline constexpr int MAX_FIELD = 1 << 20;
// Pieces per format: a literal and at most one conversion each.
inline constexpr size_t MAX_PIECES = 8;

struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = NONE;
    int precision = NONE;
    char type = '\0';  // '\0': the piece is its literal only
};

// Literal text, then a conversion.
struct Piece {
    std::string_view literal;
    Conversion conversion;
};

struct Pieces {
    std::array<Piece, MAX_PIECES> pieces{};
    size_t count = 0;
    bool valid = true;  // false: a conversion outside the accepted set, or too many pieces
};

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int ParseNumber(std::string_view& rest) {
    int value = 0;
    while (!rest.empty() && IsDigit(rest.front())) {
        if (value < MAX_FIELD) value = value * 10 + (rest.front() - '0');
        rest.remove_prefix(1);
    }
    return value;
}

// Parses one conversion after its '%'; false for one outside the accepted set.
constexpr bool ParseConversion(std::string_view& rest, Conversion& conversion) {
    conversion = {};
    for (; !rest.empty(); rest.remove_prefix(1)) {
        if (rest.front() == '-')
            conversion.leftAlign = true;
        else if (rest.front() == '0')
            conversion.zeroPad = true;
        else
            break;
    }
    if (!rest.empty() && rest.front() == '*') {
        conversion.width = FROM_ARG;
        rest.remove_prefix(1);
    } else if (!rest.empty() && IsDigit(rest.front())) {
        conversion.width = ParseNumber(rest);
    }
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        if (!rest.empty() && rest.front() == '*') {
            conversion.precision = FROM_ARG;
            rest.remove_prefix(1);
        } else {
            conversion.precision = ParseNumber(rest);
        }
    }
    if (rest.empty()) return false;
    conversion.type = rest.front();
    rest.remove_prefix(1);
    return std::string_view("diucxXs").find(conversion.type) != std::string_view::npos;
}

constexpr Pieces Split(std::string_view text) {
    Pieces result;
    size_t start = 0;  // of the current piece's literal
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '%') {
            ++at;
            continue;
        }
        if (result.count == MAX_PIECES) return {.valid = false};
        Piece& piece = result.pieces[result.count++];
        if (at + 1 < text.size() && text[at + 1] == '%') {
            // "%%": the literal runs up to and including the first '%'.
            piece.literal = text.substr(start, at + 1 - start);
            at += 2;
            start = at;
            continue;
        }
        piece.literal = text.substr(start, at - start);
        std::string_view rest = text.substr(at + 1);
        if (!ParseConversion(rest, piece.conversion)) return {.valid = false};
        at = text.size() - rest.size();
        start = at;
    }
    if (start < text.size()) {
        if (result.count == MAX_PIECES) return {.valid = false};
        result.pieces[result.count++].literal = text.substr(start);
    }
    return result;
}

constexpr ArgKind KindOfConversion(char type) {
    if (type == 'u' || type == 'x' || type == 'X') return ArgKind::UNSIGNED;
    return type == 's' ? ArgKind::TEXT : ArgKind::INT;
}

// Whether `pieces` are valid and take exactly arguments of `kinds`, in order.
constexpr bool Matches(const Pieces& pieces, std::span<const ArgKind> kinds) {
    if (!pieces.valid) return false;
    size_t next = 0;
    const auto take = [&](ArgKind kind) {
        if (next == kinds.size() || kinds[next] != kind) return false;
        ++next;
        return true;
    };
    for (size_t i = 0; i < pieces.count; ++i) {
        const Conversion& conversion = pieces.pieces[i].conversion;
        if (conversion.type == '\0') continue;
        if (conversion.width == FROM_ARG && !take(ArgKind::INT)) return false;
        if (conversion.precision == FROM_ARG && !take(ArgKind::INT)) return false;
        if (!take(KindOfConversion(conversion.type))) return false;
    }
    return next == kinds.size();
}

constexpr bool HasConversion(const Pieces& pieces, char type) {
    for (size_t i = 0; i < pieces.count; ++i) {
        if (pieces.pieces[i].conversion.type == type) return true;
    }
    return false;
}

template <typename T>
constexpr ArgKind KindOf() {
    if constexpr (std::is_same_v<T, int>) {
        return ArgKind::INT;
    } else if constexpr (std::is_same_v<T, unsigned>) {
        return ArgKind::UNSIGNED;
    } else {
        static_assert(std::is_convertible_v<T, const char*>,
                      "a field argument is an int, an unsigned or a C string");
        return ArgKind::TEXT;
    }
}

// Appends up to `capacity` characters, `Stride` bytes apart; counts what does not fit.
template <size_t Stride>
class Output {
  public:
    constexpr Output(char* first, size_t capacity) : next_(first), room_(capacity) {}

    [[gnu::always_inline]] constexpr void Put(char c) {
        if (room_ > 0) {
            *next_ = c;
            next_ += Stride;
            --room_;
            ++kept_;
        } else {
            ++lost_;
        }
    }
    [[gnu::always_inline]] constexpr void Put(const char* text, size_t count) {
        for (; count > 0; --count) Put(*text++);
    }
    [[gnu::always_inline]] constexpr void Repeat(char c, int count) {
        const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
        const size_t kept = n < room_ ? n : room_;
        for (size_t i = 0; i < kept; ++i, next_ += Stride) *next_ = c;
        room_ -= kept;
        kept_ += kept;
        lost_ += n - kept;
    }
    // Where the next character would go.
    constexpr char* Next() const { return next_; }
    // The full length the text would have had.
    constexpr size_t Length() const { return kept_ + lost_; }

  private:
    char* next_;
    size_t room_;
    size_t kept_ = 0;
    size_t lost_ = 0;
};

// `count` characters of `body` in a field of `width`, after `sign` (0 = none) and `zeros` zeros.
template <size_t Stride>
[[gnu::always_inline]] constexpr void PutField(Output<Stride>& output, bool leftAlign, int width,
                                               char sign, int zeros, const char* body, int count) {
    const int used = (sign != 0 ? 1 : 0) + zeros + count;
    const int padding = width > used ? width - used : 0;
    if (!leftAlign) output.Repeat(' ', padding);
    if (sign != 0) output.Put(sign);
    output.Repeat('0', zeros);
    output.Put(body, static_cast<size_t>(count));
    if (leftAlign) output.Repeat(' ', padding);
}

template <size_t Stride>
[[gnu::always_inline]] constexpr void PutNumber(Output<Stride>& output,
                                                const Conversion& conversion, int width,
                                                int precision, uint32_t magnitude, bool negative) {
    constexpr int MAX_DIGITS = 10;  // 2^32 - 1 in decimal
    char digits[MAX_DIGITS];
    int first = MAX_DIGITS;
    if (conversion.type == 'x' || conversion.type == 'X') {
        const char* hex = conversion.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        for (; magnitude != 0; magnitude >>= 4) digits[--first] = hex[magnitude & 15];
    } else {
        for (; magnitude != 0; magnitude /= 10) {
            digits[--first] = static_cast<char>('0' + magnitude % 10);
        }
    }
    const int count = MAX_DIGITS - first;
    // Zero shows as one digit, unless the precision is 0.
    const int minimumDigits = precision == NONE ? 1 : precision;
    int zeros = minimumDigits > count ? minimumDigits - count : 0;
    const char sign = negative ? '-' : 0;
    // The '0' flag fills the field behind the sign; a precision or '-' turns it off.
    if (conversion.zeroPad && !conversion.leftAlign && precision == NONE) {
        const int used = (sign != 0 ? 1 : 0) + zeros + count;
        if (width > used) zeros += width - used;
    }
    PutField(output, conversion.leftAlign, width, sign, zeros, digits + first, count);
}

template <size_t Stride>
[[gnu::always_inline]] constexpr void PutString(Output<Stride>& output, bool leftAlign, int width,
                                                int precision, const char* text) {
    if (text == nullptr) text = precision == NONE || precision >= 6 ? "(null)" : "";
    int length = 0;
    if (precision == NONE) {
        while (text[length] != '\0') ++length;
    } else {
        while (length < precision && text[length] != '\0') ++length;
    }
    PutField(output, leftAlign, width, 0, 0, text, length);
}

// The formatter proper, for either kind of output below.
template <size_t Stride>
[[gnu::always_inline]] constexpr void FormatPieces(Output<Stride>& output, const Pieces& pieces,
                                                   std::span<const FormatArg> args) {
    if (!pieces.valid) return;
    size_t next = 0;
    const auto take = [&](ArgKind kind) -> const FormatArg* {
        if (next == args.size() || args[next].kind != kind) return nullptr;
        return &args[next++];
    };

    for (size_t i = 0; i < pieces.count; ++i) {
        const Piece& piece = pieces.pieces[i];
        output.Put(piece.literal.data(), piece.literal.size());
        Conversion conversion = piece.conversion;
        if (conversion.type == '\0') continue;

        int width = conversion.width;
        if (width == FROM_ARG) {
            const FormatArg* arg = take(ArgKind::INT);
            if (arg == nullptr) break;
            width = static_cast<int32_t>(arg->number);
            // A negative width from the argument is a '-' flag and its magnitude.
            if (width < 0) {
                conversion.leftAlign = true;
                width = width == INT32_MIN ? INT32_MAX : -width;
            }
        }
        int precision = conversion.precision;
        if (precision == FROM_ARG) {
            const FormatArg* arg = take(ArgKind::INT);
            if (arg == nullptr) break;
            precision = static_cast<int32_t>(arg->number);
            if (precision < 0) precision = NONE;
        }
        const FormatArg* arg = take(KindOfConversion(conversion.type));
        if (arg == nullptr) break;

        switch (conversion.type) {
            case 'd':
            case 'i': {
                const bool negative = static_cast<int32_t>(arg->number) < 0;
                const uint32_t magnitude = negative ? 0u - arg->number : arg->number;
                PutNumber(output, conversion, width, precision, magnitude, negative);
                break;
            }
            case 'c': {
                const char character = static_cast<char>(arg->number);
                PutField(output, conversion.leftAlign, width, 0, 0, &character, 1);
                break;
            }
            case 's': PutString(output, conversion.leftAlign, width, precision, arg->text); break;
            default: PutNumber(output, conversion, width, precision, arg->number, false); break;
        }
    }
}

}  // namespace format

// Formats `args` by `pieces` into `out` as std::snprintf(out.data(), out.size(), ...) would: the
// text is cut to out.size() - 1 characters and terminated. Returns the full length the text
// would have had. Invalid pieces give no text; an argument of the wrong kind or a missing one
// ends the text there (checkedPieces rules both out for the program's own fields when compiled).
// Inlined, so that a constant format folds into its field's code.
[[gnu::always_inline]] constexpr size_t FormatText(std::span<char> out,
                                                   const format::Pieces& pieces,
                                                   std::span<const FormatArg> args) {
    format::Output<1> output(out.data(), out.empty() ? 0 : out.size() - 1);
    format::FormatPieces(output, pieces, args);
    if (!out.empty()) *output.Next() = '\0';
    return output.Length();
}

// The same straight into text-mode cells from `cells`: the characters into every other byte, the
// attribute bytes between them untouched, at most `capacity` characters and no terminator.
// Returns the full length, as FormatText.
[[gnu::always_inline]] inline size_t FormatCells(uint8_t* cells, size_t capacity,
                                                 const format::Pieces& pieces,
                                                 std::span<const FormatArg> args) {
    format::Output<2> output(reinterpret_cast<char*>(cells), capacity);
    format::FormatPieces(output, pieces, args);
    return output.Length();
}

// The same for a format given as text (split on every call).
size_t FormatText(std::span<char> out, std::string_view format, std::span<const FormatArg> args);

// A format string as a template argument, so that it is split and checked when compiled.
template <size_t N>
struct FormatLiteral {
    consteval FormatLiteral(const char (&literal)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = literal[i];
    }
    constexpr std::string_view View() const { return {text, N - 1}; }
    char text[N] = {};
};

// The pieces of `Format`, checked against the argument types `Args`.
template <FormatLiteral Format, typename... Args>
inline constexpr format::Pieces checkedPieces = [] {
    constexpr format::Pieces pieces = format::Split(Format.View());
    constexpr std::array<ArgKind, sizeof...(Args)> kinds{format::KindOf<Args>()...};
    static_assert(format::Matches(pieces, kinds), "the format does not match its arguments");
    return pieces;
}();

namespace format {

// Widths up to this take the short way below: six digits hold every value a status field
// shows, so the field's text is its width exactly.
inline constexpr int MAX_PLAIN_WIDTH = 6;

// The width of `pieces` if they are one plain "%<width>u" and nothing else (no literal, flag
// or precision; width 1 to MAX_PLAIN_WIDTH), else 0.
constexpr int PlainUnsignedWidth(const Pieces& pieces) {
    if (!pieces.valid || pieces.count != 1 || !pieces.pieces[0].literal.empty()) return 0;
    const Conversion& conversion = pieces.pieces[0].conversion;
    if (conversion.type != 'u' || conversion.leftAlign || conversion.zeroPad ||
        conversion.precision != NONE || conversion.width < 1 ||
        conversion.width > MAX_PLAIN_WIDTH) {
        return 0;
    }
    return conversion.width;
}

static_assert(PlainUnsignedWidth(Split("%3u")) == 3);
static_assert(PlainUnsignedWidth(Split("%6u")) == 6);
static_assert(PlainUnsignedWidth(Split("%7u")) == 0);
static_assert(PlainUnsignedWidth(Split("%u")) == 0);
static_assert(PlainUnsignedWidth(Split("%03u")) == 0);
static_assert(PlainUnsignedWidth(Split("%-3u")) == 0);
static_assert(PlainUnsignedWidth(Split("%3.1u")) == 0);
static_assert(PlainUnsignedWidth(Split("%3x")) == 0);
static_assert(PlainUnsignedWidth(Split(" %3u")) == 0);
static_assert(PlainUnsignedWidth(Split("%3u%%")) == 0);

// The first value with more than `width` digits.
constexpr uint32_t FirstTooWide(int width) {
    uint32_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    return limit;
}

// "00" to "99", two characters each: a field takes two digits per division.
inline constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// `value` (below FirstTooWide(Width)) right-aligned in `Width` cells, two digits at a time from
// the right; a digit the value has run out before is a space (the last digit stays, even "0").
template <int Width>
[[gnu::always_inline]] inline void PutPlainUnsigned(uint8_t* cells, uint32_t value) {
    uint8_t* cell = cells + 2 * Width;
    for (int left = Width; left > 0; left -= 2) {
        const uint32_t pair = value % 100;
        const bool low = value != 0 || left == Width;
        const bool high = value >= 10;
        value /= 100;
        cell -= 2;
        *cell = low ? static_cast<uint8_t>(DIGIT_PAIRS[2 * pair + 1]) : uint8_t{' '};
        if (left >= 2) {
            cell -= 2;
            *cell = high ? static_cast<uint8_t>(DIGIT_PAIRS[2 * pair]) : uint8_t{' '};
        }
    }
}

}  // namespace format

// FormatCells for a format known when compiled: a plain right-aligned unsigned field that fits
// its width is written straight into its cells, anything else (a wider value included) goes through
// the formatter. The same characters and length either way.
template <FormatLiteral Format, typename... Args>
[[gnu::always_inline]] inline size_t FormatCells(uint8_t* cells, size_t capacity, Args... args) {
    constexpr const format::Pieces& pieces = checkedPieces<Format, Args...>;
    constexpr int width = format::PlainUnsignedWidth(pieces);
    if constexpr (width != 0) {
        const uint32_t value = (args, ...);
        if (value < format::FirstTooWide(width) && capacity >= size_t{width}) [[likely]] {
            format::PutPlainUnsigned<width>(cells, value);
            return size_t{width};
        }
    }
    const std::array<FormatArg, sizeof...(Args)> packed{FormatArg(args)...};
    return FormatCells(cells, capacity, pieces, packed);
}

}  // namespace zirk
