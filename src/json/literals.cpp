#include "json/literals.h"
#include "json/reader.h"

#include <bit>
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


int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 10^0 .. 10^22: the powers of ten a double holds exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::int64_t MAX_EXACT_POWER = 22;
// Integers up to 2^53 are exact doubles.
constexpr std::uint64_t MAX_EXACT_SIGNIFICAND = std::uint64_t{1} << 53;

}  // namespace

// ---- numbers ----------------------------------------------------------------------

// A number literal as read so far: the integer digits while they fit 64 bits, and
// what decides a float's value without parsing it twice.
struct Reader::NumberText {
    bool negative = false;
    std::uint64_t mantissa = 0;     // the integer digits, then the fraction's, while they fit
    bool overflow = false;          // ... and whether they did not
    std::int64_t fraction_digits = 0;  // the fraction's digits in mantissa
    bool nonzero = false;           // a significant digit was seen
    std::int64_t magnitude = 0;     // decimal magnitude of the first significant digit
    bool is_float = false;          // a fraction or an exponent was seen
    bool zero_by_exponent = false;  // an exponent below the 32-bit range: a tiny value
    std::int64_t exponent = 0;
};

bool Reader::parse_number_slow(Value& out) {
    const char* const start = p_;
    NumberText t;
    if (*p_ == '-') {
        t.negative = true;
        ++p_;
    }
    return number_integer_part(t) && number_fraction_part(t) && number_exponent_part(t) &&
           number_value(t, start, out);
}

inline bool Reader::number_integer_part(NumberText& t) {
    if (p_ == end_) return fail_eof(EOF_VALUE);
    if (*p_ == '0') {
        ++p_;
        if (p_ != end_ && is_digit(*p_)) return fail_here(INVALID_NUMBER);
        return true;
    }
    if (!is_digit(*p_)) {
        ++p_;
        return fail_before(INVALID_NUMBER);
    }
    const char* const first = p_;
    std::uint64_t m = 0;
    // Nineteen digits always fit 64 bits; past them each digit is checked.
    while (p_ != end_ && is_digit(*p_) && p_ - first < 19) {
        m = m * 10 + static_cast<unsigned>(*p_ - '0');
        ++p_;
    }
    while (p_ != end_ && is_digit(*p_)) {
        unsigned d = static_cast<unsigned>(*p_ - '0');
        if (m > (std::numeric_limits<std::uint64_t>::max() - d) / 10) t.overflow = true;
        if (!t.overflow) m = m * 10 + d;
        ++p_;
    }
    t.mantissa = m;
    t.nonzero = true;
    t.magnitude = p_ - first;
    return true;
}

inline bool Reader::number_fraction_part(NumberText& t) {
    if (p_ == end_ || *p_ != '.') return true;
    t.is_float = true;
    ++p_;
    if (p_ == end_) return fail_eof(EOF_VALUE);
    if (!is_digit(*p_)) return fail_here(INVALID_NUMBER);
    while (p_ != end_ && is_digit(*p_)) {
        if (!t.nonzero) {
            if (*p_ != '0')
                t.nonzero = true;
            else
                --t.magnitude;
        }
        const unsigned d = static_cast<unsigned>(*p_ - '0');
        if (!t.overflow) {
            if (t.mantissa > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                t.overflow = true;
            } else {
                t.mantissa = t.mantissa * 10 + d;
                ++t.fraction_digits;
            }
        }
        ++p_;
    }
    return true;
}

inline bool Reader::number_exponent_part(NumberText& t) {
    if (p_ == end_ || (*p_ != 'e' && *p_ != 'E')) return true;
    t.is_float = true;
    ++p_;
    bool exp_negative = false;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
        exp_negative = *p_ == '-';
        ++p_;
    }
    if (p_ == end_) return fail_eof(EOF_VALUE);
    if (!is_digit(*p_)) {
        ++p_;
        return fail_before(INVALID_NUMBER);
    }
    constexpr std::int32_t LIMIT = std::numeric_limits<std::int32_t>::max();
    std::int32_t e = 0;
    bool exp_overflow = false;
    while (p_ != end_ && is_digit(*p_)) {
        std::int32_t d = *p_ - '0';
        if (!exp_overflow) {
            if (e >= LIMIT / 10 && (e > LIMIT / 10 || d > LIMIT % 10)) {
                // The exponent no longer fits a 32-bit counter.
                if (!exp_negative && t.nonzero) return fail_here(OUT_OF_RANGE);
                exp_overflow = true;
            } else {
                e = e * 10 + d;
            }
        }
        ++p_;
    }
    if (exp_overflow) t.zero_by_exponent = true;  // a tiny value, or a zero significand
    t.exponent = exp_negative ? -static_cast<std::int64_t>(e) : e;
    return true;
}

// An integer that fits its kind; otherwise the double nearest to [start, p_).
inline bool Reader::number_value(const NumberText& t, const char* start, Value& out) {
    if (!t.is_float && !t.overflow) {
        if (!t.negative) {
            out.data = t.mantissa;
            return true;
        }
        constexpr std::uint64_t MIN_MAGNITUDE = std::uint64_t{1} << 63;
        if (t.mantissa != 0 && t.mantissa <= MIN_MAGNITUDE) {
            // Two's complement of the magnitude, through unsigned arithmetic.
            out.data = static_cast<std::int64_t>(~t.mantissa + 1);
            return true;
        }
    }
    if (!t.nonzero || t.zero_by_exponent) {
        out.data = t.negative ? -0.0 : 0.0;
        return true;
    }
    if (!t.overflow && t.mantissa <= MAX_EXACT_SIGNIFICAND && !t.zero_by_exponent) {
        // Both the significand and the power of ten are exact doubles: one correctly
        // rounded multiplication or division gives the nearest double.
        const std::int64_t e10 = t.exponent - t.fraction_digits;
        if (e10 >= -MAX_EXACT_POWER && e10 <= MAX_EXACT_POWER) {
            const auto m = static_cast<double>(t.mantissa);
            const double power = EXACT_POWERS_OF_TEN[e10 < 0 ? -e10 : e10];
            const double result = e10 < 0 ? m / power : m * power;
            out.data = t.negative ? -result : result;
            return true;
        }
    }
    double result = 0.0;
    auto res = std::from_chars(start, p_, result);
    if (res.ec == std::errc::result_out_of_range) {
        if (t.magnitude + t.exponent > 0) return fail_before(OUT_OF_RANGE);
        result = t.negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || res.ptr != p_) {
        return fail_before(INVALID_NUMBER);
    }
    if (std::isinf(result)) return fail_before(OUT_OF_RANGE);
    out.data = result;
    return true;
}

// ---- strings ----------------------------------------------------------------------

// Four hex digits after "\u"; p_ is just past the 'u'.
bool Reader::read_hex4(std::uint32_t& n) {
    if (end_ - p_ < 4) return fail_eof(EOF_STRING);
    const char* h = p_;
    p_ += 4;
    n = 0;
    for (int i = 0; i < 4; ++i) {
        int v = hex_value(h[i]);
        if (v < 0) return fail_before(INVALID_ESCAPE);
        n = (n << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
}

bool Reader::parse_unicode_escape() {
    std::uint32_t n = 0;
    if (!read_hex4(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail_before(LONE_SURROGATE);
    if (n < 0xD800 || n > 0xDBFF) {
        text::append_utf8(scratch_, static_cast<char32_t>(n));
        return true;
    }
    if (p_ == end_) return fail_eof(EOF_STRING);
    if (*p_ != '\\') return fail_here(END_OF_HEX);
    ++p_;
    if (p_ == end_) return fail_eof(EOF_STRING);
    if (*p_ != 'u') return fail_here(END_OF_HEX);
    ++p_;
    std::uint32_t n2 = 0;
    if (!read_hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_before(LONE_SURROGATE);
    text::append_utf8(scratch_, static_cast<char32_t>(0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00)));
    return true;
}

// The text between the quotes when it has no escapes, else its unescaped copy in
// scratch_.
bool Reader::parse_string_slow(std::string_view& out) {
    ++p_;  // opening quote
    const char* const start = p_;
    const char* chunk = p_;
    bool escaped = false;
    unsigned char high = 0;
    std::uint64_t high_words = 0;
    while (true) {
        // Plain bytes first: the common case, eight at a time, no per-byte branching on
        // escapes.
        const char* q = p_;
        bool stopped = false;
        while (end_ - q >= 8) {
            const std::uint64_t w = text::load_word(q);
            const std::uint64_t stops = plain_run_stops(w);
            if (stops != 0) {
                const int k = text::first_nonzero_byte(stops);
                high_words |= first_bytes(w, k);
                q += k;
                stopped = true;
                break;
            }
            high_words |= w;
            q += 8;
        }
        while (!stopped && q != end_) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c == '"' || c == '\\' || c < 0x20) break;
            high |= c;
            ++q;
        }
        p_ = q;
        if (p_ == end_) return fail_eof(EOF_STRING);
        char c = *p_;
        if (c == '"') {
            if (escaped) {
                scratch_.append(chunk, p_);
                out = scratch_;
            } else {
                out = std::string_view(start, static_cast<std::size_t>(p_ - start));
            }
            const bool non_ascii = (high & 0x80) != 0 || (high_words & text::BYTE_HIGH_BITS) != 0;
            if (non_ascii && !text::is_valid_utf8(out)) return fail_here(INVALID_CODE_POINT);
            ++p_;
            return true;
        }
        if (c == '\\') {
            if (!escaped) {
                escaped = true;
                scratch_.clear();
            }
            scratch_.append(chunk, p_);
            ++p_;
            if (p_ == end_) return fail_eof(EOF_STRING);
            char e = *p_++;
            switch (e) {
                case '"': scratch_.push_back('"'); break;
                case '\\': scratch_.push_back('\\'); break;
                case '/': scratch_.push_back('/'); break;
                case 'b': scratch_.push_back('\b'); break;
                case 'f': scratch_.push_back('\f'); break;
                case 'n': scratch_.push_back('\n'); break;
                case 'r': scratch_.push_back('\r'); break;
                case 't': scratch_.push_back('\t'); break;
                case 'u':
                    if (!parse_unicode_escape()) return false;
                    break;
                default: return fail_before(INVALID_ESCAPE);
            }
            chunk = p_;
            continue;
        }
        return fail_here(CONTROL_CHAR);
    }
}

}  // namespace qs::json
