// The text forms of the SVG document: escaping, number forms, rounding, joining,
// the built-in style sheet and gradients. Everything appends into a caller's buffer
// so that a rendering never builds a temporary string per number.
#pragma once

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/text_buffer.h"

namespace qs {

// The built-in CSS (2712 bytes of UTF-8) and the two slide-decoration gradients.
extern const std::string_view DEFAULT_STYLE_SHEET;
extern const std::string_view GRADIENT_DEFINITIONS;

// Each form exists for std::string and for TextBuffer.

// "&", "<", ">" and "\"" as entities, and each C0 control character that XML 1.0
// forbids (U+0000-U+0008, U+000B, U+000C, U+000E-U+001F) as U+FFFD; nothing else is
// touched. Every free text of a document (titles, lyrics, event texts, attributes
// from options) goes through it.
template <class Buf> void append_escaped(Buf& out, std::string_view text);
std::string escape_xml(std::string_view text);

// The content of the style element: the CSS as it is when it holds no "<", "&" or
// "]]>", else in CDATA sections (a "]]>" of the text split across two), so that the
// style sheet reaches the reader unchanged and nothing in it ends the element. The
// forbidden control characters become U+FFFD, as in append_escaped.
void append_style_text(TextBuffer& out, std::string_view style);
// Whether append_style_text writes `style` as it is.
bool is_plain_style_text(std::string_view style);

// A data URI's media type: letters, digits and "!#$*+-.^_|~/;=" as they are, every
// other byte percent-encoded, so the URI is one token in an attribute and in CSS.
void append_media_type(TextBuffer& out, std::string_view media_type);

// Six significant digits, trailing zeros dropped, scientific outside 1e-4..1e6.
template <class Buf> void append_number(Buf& out, double x);
std::string format_number(double x);

// A time as a clock shows it: "m:ss", "h:mm:ss" from an hour on (whole seconds, rounded
// down; a negative or undefined time is 0).
std::string clock_text(double seconds);

// Nearest integer, ties to even; NaN gives 0, out-of-range values saturate.
std::int64_t round_even_slow(double x);
inline std::int64_t round_even(double x) {
#if FLT_EVAL_METHOD == 0  // each sum rounded to a double, as on every target but the x87
    if (std::fabs(x) < 0x1p51) {  // false for NaN
        // Added to 1.5 * 2^52, x lands where the doubles are the integers: the sum is x
        // rounded to the nearest integer, ties to even (the floating point's own rounding
        // in its default mode, and 1.5 * 2^52 is even), and taking it off again is
        // exact. Two instructions where cutting x and comparing the part cut off are
        // some thirty: a page rounds a hundred thousand values.
        constexpr double SHIFT = 0x1.8p52;
        return static_cast<std::int64_t>(x + SHIFT) - static_cast<std::int64_t>(SHIFT);
    }
#endif
    return round_even_slow(x);
}

// Decimal integer, written at p (room for 20 bytes); returns the end. Most numbers of
// a page are short, so the digits are counted first and written two at a time.
[[gnu::always_inline]] inline char* write_int(char* p, std::int64_t v) {
    static constexpr char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::uint64_t u = static_cast<std::uint64_t>(v);
    if (v < 0) {
        *p++ = '-';
        u = 0 - u;
    }
    if (u < 100) {
        if (u < 10) {
            *p = static_cast<char>('0' + u);
            return p + 1;
        }
        std::memcpy(p, PAIRS + u * 2, 2);
        return p + 2;
    }
    if (u < 10000) {  // most of a page's numbers: two pairs of digits, the first maybe one digit
        const std::uint64_t high = u / 100;
        const std::uint64_t low = u - high * 100;
        if (high < 10) {
            *p = static_cast<char>('0' + high);
            std::memcpy(p + 1, PAIRS + low * 2, 2);
            return p + 3;
        }
        std::memcpy(p, PAIRS + high * 2, 2);
        std::memcpy(p + 2, PAIRS + low * 2, 2);
        return p + 4;
    }
    std::size_t n = u < 100 ? 2 : u < 1000 ? 3 : u < 10000 ? 4 : 5;
    for (std::uint64_t t = u / 100000; t != 0; t /= 10) ++n;
    char* end = p + n;
    char* q = end;
    while (u >= 100) {
        const std::size_t d = static_cast<std::size_t>(u % 100) * 2;
        u /= 100;
        q -= 2;
        q[0] = PAIRS[d];
        q[1] = PAIRS[d + 1];
    }
    if (u >= 10) {
        q -= 2;
        q[0] = PAIRS[u * 2];
        q[1] = PAIRS[u * 2 + 1];
    } else {
        *--q = static_cast<char>('0' + u);
    }
    return end;
}
inline void append_int(TextBuffer& out, std::int64_t v) { out.commit(write_int(out.grow(20), v)); }
inline void append_int(std::string& out, std::int64_t v) {
    char buf[20];
    out.append(buf, static_cast<std::size_t>(write_int(buf, v) - buf));
}
// Shortest text that reads back to the same double, never with an exponent.
template <class Buf> void append_plain(Buf& out, double x);
// Exactly two decimals from the exact value of the double, ties to even.
template <class Buf> void append_two_decimals(Buf& out, double x);

std::string join(std::span<const std::string> items, std::string_view separator);

// Placeholder wrappers for put(): each names the form its value is written in.
struct Int { std::int64_t v; };
// An integer written once, for a number that stands twice in a statement (both ends of
// a level line).
struct IntText {
    char text[24];  // 20 bytes at most (19 digits and a sign); the whole array moves as one fixed copy
    std::size_t size;
    IntText() : size(0) {}
    explicit IntText(std::int64_t v) : size(static_cast<std::size_t>(write_int(text, v) - text)) {}
    std::string_view view() const { return {text, size}; }
};
struct Plain { double v; };
struct Num { double v; };      // format_number
struct Rounded { double v; };  // round_even, then the integer form
struct Esc { std::string_view v; };

template <class Buf> inline void put_one(Buf& out, std::string_view s) { out.append(s.data(), s.size()); }
template <class Buf> inline void put_one(Buf& out, const std::string& s) { out.append(s.data(), s.size()); }
template <class Buf, std::size_t N> inline void put_one(Buf& out, const char (&s)[N]) { out.append(s, N - 1); }
template <class Buf, class P>
    requires std::is_same_v<P, const char*>
inline void put_one(Buf& out, const P& s) {
    out.append(s, std::strlen(s));
}
template <class Buf> inline void put_one(Buf& out, char c) { out.push_back(c); }
template <class Buf> inline void put_one(Buf& out, Int i) { append_int(out, i.v); }
template <class Buf> inline void put_one(Buf& out, const IntText& t) { out.append(t.text, t.size); }
template <class Buf> inline void put_one(Buf& out, Plain p) { append_plain(out, p.v); }
template <class Buf> inline void put_one(Buf& out, Num n) { append_number(out, n.v); }
template <class Buf> inline void put_one(Buf& out, Rounded r) { append_int(out, round_even(r.v)); }
template <class Buf> inline void put_one(Buf& out, Esc e) { append_escaped(out, e.v); }
template <class Buf> inline void put_one(Buf& out, const TextBuffer& b) { out.append(b.data(), b.size()); }
// A bare number must name its form through one of the wrappers above.
template <class Buf, class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, char>)
void put_one(Buf& out, T value) = delete;

// Pieces whose longest text is known before writing: into a TextBuffer they go with
// one room check for the whole put and plain stores.
template <class T> struct Direct : std::false_type {};
template <std::size_t N> struct Direct<char[N]> : std::true_type {};
template <> struct Direct<char> : std::true_type {};
template <> struct Direct<Int> : std::true_type {};
template <> struct Direct<Rounded> : std::true_type {};
template <> struct Direct<std::string_view> : std::true_type {};
template <> struct Direct<std::string> : std::true_type {};
template <> struct Direct<IntText> : std::true_type {};

template <std::size_t N> inline std::size_t room(const char (&)[N]) { return N - 1; }
inline std::size_t room(char) { return 1; }
inline std::size_t room(Int) { return 20; }
inline std::size_t room(Rounded) { return 20; }
inline std::size_t room(std::string_view s) { return s.size(); }
inline std::size_t room(const IntText&) { return sizeof(IntText::text); }

template <std::size_t N> inline char* write_one(char* p, const char (&s)[N]) {
    std::memcpy(p, s, N - 1);
    return p + (N - 1);
}
inline char* write_one(char* p, char c) {
    *p = c;
    return p + 1;
}
inline char* write_one(char* p, Int i) { return write_int(p, i.v); }
inline char* write_one(char* p, Rounded r) { return write_int(p, round_even(r.v)); }
inline char* write_one(char* p, const IntText& t) {
    // The whole array, a few fixed moves where a copy of t.size bytes is a call; the
    // bytes past the text are overwritten by the next piece or left past the end.
    std::memcpy(p, t.text, sizeof(t.text));
    return p + t.size;
}
inline char* write_one(char* p, std::string_view s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Appends every piece in order.
template <class Buf, class... Parts>
inline void put(Buf& out, const Parts&... parts) {
    if constexpr (std::is_same_v<Buf, TextBuffer> && (Direct<Parts>::value && ...)) {
        char* p = out.grow((room(parts) + ...));
        ((p = write_one(p, parts)), ...);
        out.commit(p);
    } else {
        (put_one(out, parts), ...);
    }
}

// A short text built once and written many times (the pieces around the heights that
// every line of a column shares): held in a fixed array, it moves as CAPACITY fixed
// bytes where a copy of its own length is a call.
struct ShortText {
    static constexpr std::size_t CAPACITY = 64;
    char text[CAPACITY] = {};
    std::size_t size = 0;
    std::string longer;  // the text, when it does not fit the array

    template <class... Parts>
    explicit ShortText(const Parts&... parts) {
        // Straight into the array when the pieces' room fits it (no string to allocate).
        if constexpr ((Direct<Parts>::value && ...)) {
            if ((room(parts) + ...) <= CAPACITY) {
                char* p = text;
                ((p = write_one(p, parts)), ...);
                size = static_cast<std::size_t>(p - text);
                return;
            }
        }
        put(longer, parts...);
        size = longer.size();
        if (size <= CAPACITY) {
            if (size > 0) std::memcpy(text, longer.data(), size);
            longer.clear();
        }
    }
    std::string_view view() const { return size <= CAPACITY ? std::string_view(text, size) : std::string_view(longer); }
};
template <> struct Direct<ShortText> : std::true_type {};
inline std::size_t room(const ShortText& t) { return t.size > ShortText::CAPACITY ? t.size : ShortText::CAPACITY; }
inline char* write_one(char* p, const ShortText& t) {
    if (t.size <= ShortText::CAPACITY) {
        std::memcpy(p, t.text, ShortText::CAPACITY);
    } else {
        std::memcpy(p, t.longer.data(), t.size);
    }
    return p + t.size;
}
template <class Buf> inline void put_one(Buf& out, const ShortText& t) { out.append(t.view().data(), t.size); }

}  // namespace qs
