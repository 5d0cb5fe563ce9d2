// The number and string literals of JSON text: the Reader's members that look at the
// bytes themselves (declared in json/reader.h, defined in literals.cpp), and the
// failure descriptions they share with the rest of the grammar.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "json/reader.h"
#include "text/ascii.h"

namespace qs::json {

inline constexpr const char* EOF_STRING = "EOF while parsing a string";
inline constexpr const char* EOF_VALUE = "EOF while parsing a value";

// The bytes of w that end a run of plain string bytes ('"', '\\' or a control
// character, below 0x20): the high bit of each such byte set, and of no other (no
// carry crosses a byte, so the first flagged byte in memory is the first such byte on
// either byte order).
inline std::uint64_t plain_run_stops(std::uint64_t w) {
    using text::BYTE_HIGH_BITS;
    using text::BYTE_ONES;
    constexpr std::uint64_t LOW7 = BYTE_ONES * 0x7F;
    // The high bit of each byte of x that is not zero.
    auto nonzero = [](std::uint64_t x) { return ((x & LOW7) + LOW7) | x; };
    const std::uint64_t not_quote = nonzero(w ^ (BYTE_ONES * '"'));
    const std::uint64_t not_backslash = nonzero(w ^ (BYTE_ONES * '\\'));
    const std::uint64_t not_control = ((w & LOW7) + BYTE_ONES * (0x80 - 0x20)) | w;
    return ~(not_quote & not_backslash & not_control) & BYTE_HIGH_BITS;
}

// The first k bytes (in memory) of w, the others zero; k is below 8.
inline std::uint64_t first_bytes(std::uint64_t w, int k) {
    const auto bits = static_cast<unsigned>(8 * k);
    if constexpr (std::endian::native == std::endian::little)
        return w & ((std::uint64_t{1} << bits) - 1);
    else
        return w & ~(~std::uint64_t{0} >> bits);
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The common cases at the cursor, inline; anything else goes to the full readers,
// which read the literal again from its start.

// A string of ASCII without escapes, as a view of the text.
inline bool Reader::parse_string(std::string_view& out) {
    const char* const start = p_ + 1;
    const char* q = start;
    std::uint64_t seen = 0;
    while (end_ - q >= 8) {
        const std::uint64_t w = text::load_word(q);
        const std::uint64_t stops = plain_run_stops(w);
        if (stops != 0) {
            const int k = text::first_nonzero_byte(stops);
            seen |= first_bytes(w, k);
            q += k;
            if (*q != '"' || (seen & text::BYTE_HIGH_BITS) != 0) break;
            out = std::string_view(start, static_cast<std::size_t>(q - start));
            p_ = q + 1;
            return true;
        }
        seen |= w;
        q += 8;
    }
    return parse_string_slow(out);
}

// An integer of at most 18 digits (so it fits either sign), not "-0", followed by
// neither a fraction nor an exponent.
inline bool Reader::parse_number(Value& out) {
    const char* q = p_;
    const bool negative = *q == '-';
    if (negative) ++q;
    const char* const first = q;
    std::uint64_t m = 0;
    while (q != end_ && is_digit(*q) && q - first < 18) {
        m = m * 10 + static_cast<unsigned>(*q - '0');
        ++q;
    }
    const bool plain = q != first && (*first != '0' || q - first == 1) && (!negative || m != 0) &&
                       (q == end_ || !(is_digit(*q) || *q == '.' || *q == 'e' || *q == 'E'));
    if (!plain) return parse_number_slow(out);
    p_ = q;
    if (negative)
        out.data = -static_cast<std::int64_t>(m);
    else
        out.data = m;
    return true;
}

}  // namespace qs::json
