#include "json/literals.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "text/ascii.h"
#include "text/unicode.h"

namespace qs::json {

namespace {

constexpr const char* INVALID_ESCAPE = "invalid escape";
constexpr const char* INVALID_NUMBER = "invalid number";
constexpr const char* OUT_OF_RANGE = "number out of range";
constexpr const char* INVALID_CODE_POINT = "invalid unicode code point";
constexpr const char* CONTROL_CHAR = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* LONE_SURROGATE = "lone leading surrogate in hex escape";
constexpr const char* END_OF_HEX = "unexpected end of hex escape";

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether any byte of w is '"', '\\' or a control character (below 0x20). Each test
// flags the high bit of a byte that matches (bytes above a match may be flagged too,
// which does not change the answer).
inline bool ends_plain_run(std::uint64_t w) {
    using text::BYTE_HIGH_BITS;
    using text::BYTE_ONES;
    auto zero_byte = [](std::uint64_t x) { return (x - BYTE_ONES) & ~x & BYTE_HIGH_BITS; };
    std::uint64_t below_space = (w - BYTE_ONES * 0x20) & ~w & BYTE_HIGH_BITS;
    return (zero_byte(w ^ (BYTE_ONES * '"')) | zero_byte(w ^ (BYTE_ONES * '\\')) | below_space) != 0;
}

// A literal being read: the cursor and the three ways of placing a fault.
struct Cursor {
    const char* p;
    const char* end;
    LiteralFault& fault;

    // Detected by the byte at p (counted inclusively).
    bool fail_here(const char* desc) { return fail_at(desc, p + 1); }
    // Detected after the bytes before p (the byte already consumed).
    bool fail_before(const char* desc) { return fail_at(desc, p); }
    bool fail_eof(const char* desc) { return fail_at(desc, end); }
    bool fail_at(const char* desc, const char* counted_end) {
        fault = LiteralFault{desc, counted_end};
        return false;
    }
};

// ---- numbers ----------------------------------------------------------------------

// A number literal read step by step: the integer digits while they fit 64 bits, and
// what decides a float's value without parsing it twice.
struct NumberScan : Cursor {
    bool negative = false;
    std::uint64_t mantissa = 0;     // the integer digits, while they fit
    bool overflow = false;          // ... and whether they did not
    bool nonzero = false;           // a significant digit was seen
    std::int64_t magnitude = 0;     // decimal magnitude of the first significant digit
    bool is_float = false;          // a fraction or an exponent was seen
    bool zero_by_exponent = false;  // an exponent below the 32-bit range: a tiny value
    std::int64_t exponent = 0;

    bool sign() {
        if (*p == '-') {
            negative = true;
            ++p;
        }
        return true;
    }

    bool integer_part() {
        if (p == end) return fail_eof(EOF_VALUE);
        if (*p == '0') {
            ++p;
            if (p != end && is_digit(*p)) return fail_here(INVALID_NUMBER);
            return true;
        }
        if (!is_digit(*p)) {
            ++p;
            return fail_before(INVALID_NUMBER);
        }
        while (p != end && is_digit(*p)) {
            unsigned d = static_cast<unsigned>(*p - '0');
            if (mantissa > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
            if (!overflow) mantissa = mantissa * 10 + d;
            nonzero = true;
            ++magnitude;
            ++p;
        }
        return true;
    }

    bool fraction_part() {
        if (p == end || *p != '.') return true;
        is_float = true;
        ++p;
        if (p == end) return fail_eof(EOF_VALUE);
        if (!is_digit(*p)) return fail_here(INVALID_NUMBER);
        while (p != end && is_digit(*p)) {
            if (!nonzero) {
                if (*p != '0')
                    nonzero = true;
                else
                    --magnitude;
            }
            ++p;
        }
        return true;
    }

    bool exponent_part() {
        if (p == end || (*p != 'e' && *p != 'E')) return true;
        is_float = true;
        ++p;
        bool exp_negative = false;
        if (p != end && (*p == '+' || *p == '-')) {
            exp_negative = *p == '-';
            ++p;
        }
        if (p == end) return fail_eof(EOF_VALUE);
        if (!is_digit(*p)) {
            ++p;
            return fail_before(INVALID_NUMBER);
        }
        constexpr std::int32_t LIMIT = std::numeric_limits<std::int32_t>::max();
        std::int32_t e = 0;
        bool exp_overflow = false;
        while (p != end && is_digit(*p)) {
            std::int32_t d = *p - '0';
            if (!exp_overflow) {
                if (e >= LIMIT / 10 && (e > LIMIT / 10 || d > LIMIT % 10)) {
                    // The exponent no longer fits a 32-bit counter.
                    if (!exp_negative && nonzero) return fail_here(OUT_OF_RANGE);
                    exp_overflow = true;
                } else {
                    e = e * 10 + d;
                }
            }
            ++p;
        }
        if (exp_overflow) zero_by_exponent = true;  // a tiny value, or a zero significand
        exponent = exp_negative ? -static_cast<std::int64_t>(e) : e;
        return true;
    }

    // An integer that fits its kind; otherwise the double nearest to [start, p).
    bool value(const char* start, Value& out) {
        if (!is_float && !overflow) {
            if (!negative) {
                out.data = mantissa;
                return true;
            }
            constexpr std::uint64_t MIN_MAGNITUDE = std::uint64_t{1} << 63;
            if (mantissa != 0 && mantissa <= MIN_MAGNITUDE) {
                // Two's complement of the magnitude, through unsigned arithmetic.
                out.data = static_cast<std::int64_t>(~mantissa + 1);
                return true;
            }
        }
        if (!nonzero || zero_by_exponent) {
            out.data = negative ? -0.0 : 0.0;
            return true;
        }
        double result = 0.0;
        auto res = std::from_chars(start, p, result);
        if (res.ec == std::errc::result_out_of_range) {
            if (magnitude + exponent > 0) return fail_before(OUT_OF_RANGE);
            result = negative ? -0.0 : 0.0;
        } else if (res.ec != std::errc() || res.ptr != p) {
            return fail_before(INVALID_NUMBER);
        }
        if (std::isinf(result)) return fail_before(OUT_OF_RANGE);
        out.data = result;
        return true;
    }
};

// ---- strings ----------------------------------------------------------------------

struct StringScan : Cursor {
    std::string& scratch;

    // Four hex digits after "\u"; p is just past the 'u'.
    bool hex4(std::uint32_t& n) {
        if (end - p < 4) return fail_eof(EOF_STRING);
        const char* h = p;
        p += 4;
        n = 0;
        for (int i = 0; i < 4; ++i) {
            int v = hex_value(h[i]);
            if (v < 0) return fail_before(INVALID_ESCAPE);
            n = (n << 4) | static_cast<std::uint32_t>(v);
        }
        return true;
    }

    bool unicode_escape() {
        std::uint32_t n = 0;
        if (!hex4(n)) return false;
        if (n >= 0xDC00 && n <= 0xDFFF) return fail_before(LONE_SURROGATE);
        if (n < 0xD800 || n > 0xDBFF) {
            text::append_utf8(scratch, static_cast<char32_t>(n));
            return true;
        }
        if (p == end) return fail_eof(EOF_STRING);
        if (*p != '\\') return fail_here(END_OF_HEX);
        ++p;
        if (p == end) return fail_eof(EOF_STRING);
        if (*p != 'u') return fail_here(END_OF_HEX);
        ++p;
        std::uint32_t n2 = 0;
        if (!hex4(n2)) return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_before(LONE_SURROGATE);
        text::append_utf8(scratch, static_cast<char32_t>(0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00)));
        return true;
    }

    // The escape whose backslash is just before p.
    bool escape() {
        if (p == end) return fail_eof(EOF_STRING);
        switch (*p++) {
            case '"': scratch.push_back('"'); return true;
            case '\\': scratch.push_back('\\'); return true;
            case '/': scratch.push_back('/'); return true;
            case 'b': scratch.push_back('\b'); return true;
            case 'f': scratch.push_back('\f'); return true;
            case 'n': scratch.push_back('\n'); return true;
            case 'r': scratch.push_back('\r'); return true;
            case 't': scratch.push_back('\t'); return true;
            case 'u': return unicode_escape();
            default: return fail_before(INVALID_ESCAPE);
        }
    }

    bool string(std::string_view& out) {
        ++p;  // opening quote
        const char* const start = p;
        const char* chunk = p;
        bool escaped = false;
        unsigned char high = 0;
        std::uint64_t high_words = 0;
        while (true) {
            // Plain bytes first: the common case, eight at a time, no per-byte branching on
            // escapes.
            const char* q = p;
            while (end - q >= 8) {
                std::uint64_t w = text::load_word(q);
                if (ends_plain_run(w)) break;
                high_words |= w;
                q += 8;
            }
            while (q != end) {
                unsigned char c = static_cast<unsigned char>(*q);
                if (c == '"' || c == '\\' || c < 0x20) break;
                high |= c;
                ++q;
            }
            p = q;
            if (p == end) return fail_eof(EOF_STRING);
            if (*p == '"') {
                if (escaped) {
                    scratch.append(chunk, p);
                    out = scratch;
                } else {
                    out = std::string_view(start, static_cast<std::size_t>(p - start));
                }
                const bool non_ascii = (high & 0x80) != 0 || (high_words & text::BYTE_HIGH_BITS) != 0;
                if (non_ascii && !text::is_valid_utf8(out)) return fail_here(INVALID_CODE_POINT);
                ++p;
                return true;
            }
            if (*p != '\\') return fail_here(CONTROL_CHAR);
            if (!escaped) {
                escaped = true;
                scratch.clear();
            }
            scratch.append(chunk, p);
            ++p;
            if (!escape()) return false;
            chunk = p;
        }
    }
};

}  // namespace

bool read_number(const char*& p, const char* end, Value& out, LiteralFault& fault) {
    const char* const start = p;
    NumberScan n{{p, end, fault}};
    const bool ok = n.sign() && n.integer_part() && n.fraction_part() && n.exponent_part() && n.value(start, out);
    p = n.p;
    return ok;
}

bool read_string(const char*& p, const char* end, std::string& scratch, std::string_view& out,
                 LiteralFault& fault) {
    StringScan s{{p, end, fault}, scratch};
    const bool ok = s.string(out);
    p = s.p;
    return ok;
}

}  // namespace qs::json
