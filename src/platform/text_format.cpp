// The formatter: a format is split into pieces (literals and conversions), then laid out. A plain
// right-aligned unsigned field that fits its width, what a status screen rewrites most often, is
// written without either.
#include "platform/text_format.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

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

template <int Width>
bool PutPlain(uint8_t* cells, size_t capacity, uint32_t value) {
    if (value >= FirstTooWide(Width) || capacity < size_t{Width}) return false;
    PutPlainUnsigned<Width>(cells, value);
    return true;
}

// A plain unsigned field straight into its cells; false when it takes the general layout.
[[gnu::noinline]] bool PutPlainField(uint8_t* cells, size_t capacity, int width, uint32_t value) {
    switch (width) {
        case 1: return PutPlain<1>(cells, capacity, value);
        case 2: return PutPlain<2>(cells, capacity, value);
        case 3: return PutPlain<3>(cells, capacity, value);
        case 4: return PutPlain<4>(cells, capacity, value);
        case 5: return PutPlain<5>(cells, capacity, value);
        case 6: return PutPlain<6>(cells, capacity, value);
        default: return false;
    }
}

[[gnu::noinline]] size_t FormatCellsLaidOut(uint8_t* cells, size_t capacity,
                                            std::string_view format,
                                            std::span<const FormatArg> args) {
    Output<2> output(reinterpret_cast<char*>(cells), capacity);
    FormatPieces(output, Split(format), args);
    return output.Length();
}

}  // namespace

size_t FormatText(std::span<char> out, std::string_view format, std::span<const FormatArg> args) {
    Output<1> output(out.data(), out.empty() ? 0 : out.size() - 1);
    FormatPieces(output, Split(format), args);
    if (!out.empty()) *output.Next() = '\0';
    return output.Length();
}

size_t FormatCells(uint8_t* cells, size_t capacity, std::string_view format,
                   std::span<const FormatArg> args) {
    // "%1u" to "%6u" with a value that fits: the digits without splitting the format. Small, so
    // that a call with a literal format folds to the digits' writing when inlined.
    if (format.size() == 3 && format[0] == '%' && format[2] == 'u' && format[1] >= '1' &&
        format[1] - '0' <= MAX_PLAIN_WIDTH && args.size() == 1 &&
        args[0].kind == ArgKind::UNSIGNED) {
        const int width = format[1] - '0';
        if (PutPlainField(cells, capacity, width, args[0].number)) return size_t(width);
    }
    return FormatCellsLaidOut(cells, capacity, format, args);
}

void WriteCells(uint8_t* cells, std::string_view text) {
    const auto* chars = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
#if defined(__SSE2__)
    // Eight cells at a time: the characters spread into the even bytes, the attributes kept.
    const __m128i attributeMask = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i spread = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chars + i)), _mm_setzero_si128());
        auto* target = reinterpret_cast<__m128i*>(cells + 2 * i);
        const __m128i attributes = _mm_and_si128(_mm_loadu_si128(target), attributeMask);
        _mm_storeu_si128(target, _mm_or_si128(attributes, spread));
    }
#else
    for (; i + 8 <= text.size(); i += 8) {
        for (size_t k = 0; k < 8; ++k) cells[2 * (i + k)] = chars[i + k];
    }
#endif
    // The last seven at most without a loop, which the compiler would vectorise with more set-up
    // than the few characters are worth.
    const size_t rest = text.size() - i;
    if (rest & 4) {
        cells[2 * i] = chars[i];
        cells[2 * i + 2] = chars[i + 1];
        cells[2 * i + 4] = chars[i + 2];
        cells[2 * i + 6] = chars[i + 3];
        i += 4;
    }
    if (rest & 2) {
        cells[2 * i] = chars[i];
        cells[2 * i + 2] = chars[i + 1];
        i += 2;
    }
    if (rest & 1) cells[2 * i] = chars[i];
}

}  // namespace platform
