/*
 * Exact rationals over 64-bit integers, kept by normalise in lowest terms with a positive
 * denominator. The operators wrap in two's complement when a sum or product overflows, while the
 * checked_ functions return nothing instead; both cancel common factors before multiplying. parse
 * reads "n/d", integers and decimal literals, the last through from_float's continued fraction;
 * to_text writes an integer part and a remainder, and compare_general orders two fractions without
 * any product. A zero denominator or divisor ends in fail_check.
 */
#include "fraction/fraction.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/check.h"
#include "common/saturate.h"
#include "common/wrapping.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace qs {

namespace {

constexpr std::int64_t INT64_MAX_V = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t INT64_MIN_V = std::numeric_limits<std::int64_t>::min();
// 2^63 as a double: magnitudes at or beyond it have no int64 form.
constexpr double TWO_POW_63 = 9223372036854775808.0;


// x / g for a g known to divide x (g = 0 means "no divisor": x is returned).
inline std::int64_t div_by_gcd(std::int64_t x, std::uint64_t g) {
    if (g == 0) return x;
    if (g > static_cast<std::uint64_t>(INT64_MAX_V)) {
        // g = 2^63 divides only 0 and INT64_MIN.
        return x == 0 ? 0 : -1;
    }
    return x / static_cast<std::int64_t>(g);
}

// Truncating division that never traps (INT64_MIN / -1 wraps).
inline std::int64_t div_trunc(std::int64_t x, std::int64_t y) {
    if (y == 0) fail_check("denominator == 0");
    if (y == -1) return wrap_neg(x);
    return x / y;
}

// Floor quotient and the matching remainder (sign of y, or zero).
inline void floor_divmod(std::int64_t x, std::int64_t y, std::int64_t& q, std::int64_t& r) {
    if (y == 0) fail_check("denominator == 0");
    if (y == -1) {
        q = wrap_neg(x);
        r = 0;
        return;
    }
    q = x / y;
    r = x % y;
    // C++ division truncates toward zero, so a nonzero remainder of the wrong sign moves the
    // quotient down one: -7 / 2 goes from q -3, r -1 to q -4, r 1.
    if (r != 0 && ((r < 0) != (y < 0))) {
        q -= 1;
        r += y;
    }
}

inline int cmp_int(std::int64_t a, std::int64_t b) { return (a > b) - (a < b); }

Fraction normalise(std::int64_t n, std::int64_t d) {
    if (d == 0) fail_check("denominator == 0");
    if (d == 1) return Fraction::raw(n, 1);
    // These shortcuts need no gcd; 0 over any denominator becomes 0/1.
    if (n == 0) return Fraction::raw(0, 1);
    if (n == d) return Fraction::raw(1, 1);
    std::uint64_t g = gcd_u64(magnitude(n), magnitude(d));
    // g < 2^63 here: g = 2^63 needs n = d = INT64_MIN, caught by n == d.
    if (g != 1) {
        n /= static_cast<std::int64_t>(g);
        d /= static_cast<std::int64_t>(g);
    }
    // The sign moves to the numerator so every result has a positive denominator: 3/-6 reduces to
    // 1/-2 and becomes -1/2.
    if (d < 0) {
        // 2^63 has no positive 64-bit form; anything else flips sign.
        if (d == INT64_MIN_V) fail_check("denominator out of range");
        n = wrap_neg(n);
        d = -d;
    }
    return Fraction::raw(n, d);
}

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Building from two integers reduces them and fixes the sign through normalise.
Fraction::Fraction(std::int64_t n, std::int64_t d) { *this = normalise(n, d); }

Fraction from_float(double x) {
    // NaN and magnitudes past 2^63 go through saturate_cast to an integer.
    if (std::isnan(x) || std::fabs(x) > TWO_POW_63) return Fraction::raw(saturate_cast<std::int64_t>(x), 1);

    const bool negative = std::signbit(x);
    const double y = std::fabs(x);
    double q = y;
    // h/k and h_prev/k_prev are the last two convergents, seeded with 1/0 and 0/1 so the first
    // term gives a/1.
    std::int64_t h_prev = 0, k_prev = 1, h = 1, k = 0;

    // Each step takes the integer part a of q, forms the convergent a·h + h_prev over a·k +
    // k_prev, then goes on with the reciprocal of q's fraction, for at most 30 terms. For 0.75 the
    // convergents are 0/1, 1/1 and 3/4, which matches.
    for (int step = 0; step < 30; ++step) {
        // After the reciprocal of a tiny fraction q can pass what an int64 holds; the walk then
        // keeps the convergent it has.
        if (q < -TWO_POW_63 || q >= TWO_POW_63) break;
        const double whole = std::trunc(q);
        const std::int64_t a = static_cast<std::int64_t>(whole);
        const double f = q - whole;
        // All of h, k, h_prev, k_prev and a are non-negative here.
        if (a != 0 && (h > INT64_MAX_V / a || k > INT64_MAX_V / a || a * h > INT64_MAX_V - h_prev ||
                       a * k > INT64_MAX_V - k_prev)) {
            break;
        }
        const std::int64_t h_new = a * h + h_prev;
        const std::int64_t k_new = a * k + k_prev;
        h_prev = h;
        k_prev = k;
        const std::uint64_t g = gcd_u64(static_cast<std::uint64_t>(h_new), static_cast<std::uint64_t>(k_new));
        h = div_by_gcd(h_new, g);
        k = div_by_gcd(k_new, g);
        // Stops once the convergent, divided in doubles, reproduces y to within 1e-19.
        if (std::fabs(static_cast<double>(h_new) / static_cast<double>(k_new) - y) < 1e-19) break;
        // f is 0 once q is whole, and this test stops before 1/f would divide by zero.
        if (f < 1.0842021724855044e-19) break;
        q = 1.0 / f;
    }

    // k stays 0 only when no convergent was formed, as for x exactly 2^63, whose first q fails the
    // range test; the integer is then saturated.
    if (k == 0) return Fraction::raw(saturate_cast<std::int64_t>(x), 1);
    Fraction r = normalise(h, k);
    // The sign goes on after reducing, so the denominator stays positive; -0.0 gives 0/1, since
    // negating 0 leaves 0.
    if (negative) r.numerator = wrap_neg(r.numerator);
    return r;
}

std::optional<std::int64_t> parse_int64(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // An empty text or a lone sign has no digits and is rejected.
    if (i == text.size()) return std::nullopt;
    // A negative number may reach 2^63, so "-9223372036854775808" parses while the same digits
    // without the sign do not.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(INT64_MAX_V) + 1
                                         : static_cast<std::uint64_t>(INT64_MAX_V);
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_ascii_digit(c)) return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // value·10 + digit ≤ limit is tested as value ≤ (limit − digit) / 10, which cannot
        // overflow.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return with_sign(value, negative);
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
    auto v = parse_int64(text);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}

std::optional<double> parse_float_literal(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    const std::string_view body = text.substr(i);
    // Infinity and NaN match case-insensitively after the sign; copysign keeps "-nan" negative.
    if (text::equals_ascii_lower(body, "inf") || text::equals_ascii_lower(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (text::equals_ascii_lower(body, "nan")) {
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    }

    // Validate the shape ourselves: from_chars is more permissive in places
    // (and stricter about '+').
    const std::size_t start = i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < text.size() && is_ascii_digit(text[i])) ++i, ++int_digits;
    const std::size_t int_end = i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_ascii_digit(text[i])) ++i, ++frac_digits;
    }
    // At least one mantissa digit is needed: "5." and ".5" pass, "." and "e3" fail.
    if (int_digits + frac_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < text.size() && is_ascii_digit(text[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    // Anything left after the exponent, spaces included, rejects the whole literal.
    if (i != text.size()) return std::nullopt;

    double value = 0.0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    // Parsing starts after the sign, which from_chars would refuse as '+'; the sign is applied at
    // the end.
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large rounds to infinity, too small to zero. Decide which from the
        // decimal exponent of the leading significant digit.
        std::int64_t lead = 0;
        bool found = false;
        for (std::size_t p = start; p < int_end; ++p) {
            if (text[p] != '0') {
                lead = static_cast<std::int64_t>(int_end - p) - 1;
                found = true;
                break;
            }
        }
        if (!found) {
            std::int64_t pos = 0;
            for (std::size_t p = int_end + 1; p < mantissa_end; ++p) {
                --pos;
                if (text[p] != '0') {
                    lead = pos;
                    found = true;
                    break;
                }
            }
        }
        std::int64_t exponent = 0;
        if (mantissa_end < text.size()) {
            std::size_t p = mantissa_end + 1;
            bool exp_negative = false;
            if (text[p] == '+' || text[p] == '-') exp_negative = text[p++] == '-';
            for (; p < text.size(); ++p) {
                // Exponent digits past about a billion stop adding, so the sum cannot overflow
                // while staying far outside a double's range.
                if (exponent < 1000000000) exponent = exponent * 10 + (text[p] - '0');
            }
            if (exp_negative) exponent = -exponent;
        }
        // Example: "1e400" has lead 0 + 400 > 0 and becomes infinity; "1e-400" and an all-zero
        // mantissa become 0.
        value = (found && lead + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<Fraction> parse(std::string_view text) {
    text = text::trim(text);
    const std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        // With a slash both sides must be integers, so "1.5/2" is rejected; a zero right side
        // reaches fail_check through the constructor.
        auto left = parse_int64(text::trim(text.substr(0, slash)));
        if (!left) return std::nullopt;
        auto right = parse_int64(text::trim(text.substr(slash + 1)));
        if (!right) return std::nullopt;
        return Fraction(*left, *right);
    }
    // Integers are tried first so that large ones stay exact instead of passing through a double.
    if (auto n = parse_int64(text)) return Fraction::raw(*n, 1);
    if (auto x = parse_float_literal(text)) return from_float(*x);
    return std::nullopt;
}

std::string to_text(const Fraction& f) {
    std::string out;
    out.reserve(48);
    auto put_int = [&out](std::int64_t v) {
        char buf[24];  // 20 digits and a sign at most
        out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };

    const std::int64_t i = div_trunc(f.numerator, f.denominator);
    // A whole number ends with a point, so 3 is "3."; otherwise 7/2 is "3.+1/2", -7/2 is
    // "-3.+-1/2", and 1/2, with no integer part, is "1/2".
    if (f.denominator == 1) {
        put_int(i);
        out += '.';
    } else if (i != 0) {
        put_int(i);
        out += ".+";
        // The remainder keeps the value's sign and is already in lowest terms.
        put_int(wrap_sub(f.numerator, wrap_mul(i, f.denominator)));
        out += '/';
        put_int(f.denominator);
    } else {
        put_int(f.numerator);
        out += '/';
        put_int(f.denominator);
    }
    return out;
}

std::int64_t floor(const Fraction& f) {
    std::int64_t q, r;
    // floor_divmod rounds toward negative infinity, so -7/2 gives -4.
    floor_divmod(f.numerator, f.denominator, q, r);
    return q;
}

namespace {

// a/b ± c/d over the least common denominator, each step wrapping in two's complement.
inline Fraction wrapped_sum(const Fraction& a, const Fraction& b, bool subtract) {
    auto combine = [subtract](std::int64_t x, std::int64_t y) { return subtract ? wrap_sub(x, y) : wrap_add(x, y); };
    if (a.denominator == b.denominator) return normalise(combine(a.numerator, b.numerator), a.denominator);
    const std::uint64_t g = gcd_u64(magnitude(a.denominator), magnitude(b.denominator));
    // m is the positive least common multiple of the denominators, and each numerator is scaled by
    // m over its own denominator: 1/4 + 1/6 has g 2 and m 12, giving 3/12 + 2/12 = 5/12.
    const std::int64_t m = with_sign(magnitude(wrap_mul(a.denominator, div_by_gcd(b.denominator, g))), false);
    return normalise(combine(wrap_mul(a.numerator, div_trunc(m, a.denominator)),
                             wrap_mul(b.numerator, div_trunc(m, b.denominator))),
                     m);
}

}  // namespace

Fraction operator+(const Fraction& a, const Fraction& b) { return wrapped_sum(a, b, false); }
Fraction operator-(const Fraction& a, const Fraction& b) { return wrapped_sum(a, b, true); }

Fraction operator*(const Fraction& a, const Fraction& b) {
    if (a.denominator == 1 && b.denominator == 1) return Fraction::raw(wrap_mul(a.numerator, b.numerator), 1);
    // Cross cancelling keeps the terms small: 4/3 × 9/8 has g1 = gcd(4, 8) = 4 and g2 = gcd(3, 9)
    // = 3, so 1 × 3 over 1 × 2 gives 3/2.
    const std::uint64_t g1 = gcd_u64(magnitude(a.numerator), magnitude(b.denominator));
    const std::uint64_t g2 = gcd_u64(magnitude(a.denominator), magnitude(b.numerator));
    return normalise(wrap_mul(div_by_gcd(a.numerator, g1), div_by_gcd(b.numerator, g2)),
                     wrap_mul(div_by_gcd(a.denominator, g2), div_by_gcd(b.denominator, g1)));
}

Fraction operator/(const Fraction& a, const Fraction& b) {
    if (b.numerator == 0) fail_check("denominator == 0");
    // a/b ÷ c/d is a·d over b·c, cancelled the same way: the numerators share g1, the denominators
    // g2.
    const std::uint64_t g1 = gcd_u64(magnitude(a.numerator), magnitude(b.numerator));
    const std::uint64_t g2 = gcd_u64(magnitude(a.denominator), magnitude(b.denominator));
    return normalise(wrap_mul(div_by_gcd(a.numerator, g1), div_by_gcd(b.denominator, g2)),
                     wrap_mul(div_by_gcd(a.denominator, g2), div_by_gcd(b.numerator, g1)));
}

// The denominator is unchanged and stays positive; a numerator of INT64_MIN wraps to itself.
Fraction operator-(const Fraction& a) { return Fraction::raw(wrap_neg(a.numerator), a.denominator); }

namespace {

// a/b ± c/d with every product checked; the steps of operator+ without wrapping.
std::optional<Fraction> checked_sum(const Fraction& a, const Fraction& b, bool subtract) {
    std::int64_t n;
    if (a.denominator == b.denominator) {
        const bool over = subtract ? sub_overflows(a.numerator, b.numerator, n)
                                   : add_overflows(a.numerator, b.numerator, n);
        if (over) return std::nullopt;
        return normalise(n, a.denominator);
    }
    const std::int64_t g = static_cast<std::int64_t>(gcd_u64(magnitude(a.denominator), magnitude(b.denominator)));
    std::int64_t m, left, right;
    // m is again the least common multiple, now with each overflow returned as nothing; m divides
    // exactly by either denominator.
    if (mul_overflows(a.denominator / g, b.denominator, m)) return std::nullopt;
    if (mul_overflows(a.numerator, m / a.denominator, left)) return std::nullopt;
    if (mul_overflows(b.numerator, m / b.denominator, right)) return std::nullopt;
    const bool over = subtract ? sub_overflows(left, right, n) : add_overflows(left, right, n);
    if (over) return std::nullopt;
    return normalise(n, m);
}

// (p / g1) * (q / g2) over (r / g2) * (s / g1), checked; nothing for a denominator
// of -2^63, which has no positive form.
std::optional<Fraction> checked_product(std::int64_t p, std::int64_t q, std::int64_t r, std::int64_t s,
                                        std::uint64_t g1, std::uint64_t g2) {
    std::int64_t n, d;
    if (mul_overflows(div_by_gcd(p, g1), div_by_gcd(q, g2), n)) return std::nullopt;
    if (mul_overflows(div_by_gcd(r, g2), div_by_gcd(s, g1), d)) return std::nullopt;
    if (d == INT64_MIN_V) return std::nullopt;
    return normalise(n, d);
}

}  // namespace

std::optional<Fraction> checked_add(const Fraction& a, const Fraction& b) { return checked_sum(a, b, false); }
std::optional<Fraction> checked_sub(const Fraction& a, const Fraction& b) { return checked_sum(a, b, true); }

std::optional<Fraction> checked_mul(const Fraction& a, const Fraction& b) {
    const std::uint64_t g1 = gcd_u64(magnitude(a.numerator), magnitude(b.denominator));
    const std::uint64_t g2 = gcd_u64(magnitude(a.denominator), magnitude(b.numerator));
    return checked_product(a.numerator, b.numerator, a.denominator, b.denominator, g1, g2);
}

std::optional<Fraction> checked_div(const Fraction& a, const Fraction& b) {
    // A zero divisor still fails the check rather than returning nothing.
    if (b.numerator == 0) fail_check("denominator == 0");
    const std::uint64_t g1 = gcd_u64(magnitude(a.numerator), magnitude(b.numerator));
    const std::uint64_t g2 = gcd_u64(magnitude(a.denominator), magnitude(b.denominator));
    return checked_product(a.numerator, b.denominator, a.denominator, b.numerator, g1, g2);
}

int compare_general(const Fraction& x, const Fraction& y) {
    std::int64_t a = x.numerator, b = x.denominator, c = y.numerator, d = y.denominator;
    int sign = 1;
    // Continued-fraction walk: compare integer parts, then the reciprocals of the
    // remainders with the outcome reversed. No products, so no overflow.
    for (;;) {
        // Equal denominators decide by the numerators, with the result flipped if that denominator
        // is negative.
        if (b == d) {
            const int r = cmp_int(a, c);
            return sign * (b < 0 ? -r : r);
        }
        // With equal numerators, for positive ones the larger denominator is the smaller fraction,
        // and the other way round for negative ones; 0 over anything is equal.
        if (a == c) {
            if (a == 0) return 0;
            const int r = cmp_int(d, b);
            return sign * (a < 0 ? -r : r);
        }
        std::int64_t qa, ra, qc, rc;
        floor_divmod(a, b, qa, ra);
        floor_divmod(c, d, qc, rc);
        // Different floors settle it: 7/2 and 5/3 differ at 3 against 1.
        if (qa != qc) return sign * cmp_int(qa, qc);
        // A zero remainder means that side is exactly its floor while the other lies above it.
        if (ra == 0 && rc == 0) return 0;
        if (ra == 0) return -sign;
        if (rc == 0) return sign;
        // x = qa + ra/b, so with equal floors comparing x and y is comparing ra/b with rc/d, which
        // is b/ra against d/rc reversed. For 3/7 against 2/5 the floors are 0, then 7/3 against
        // 5/2 (reversed) both floor to 2, then 3/1 against 2/1 (reversed back) shows 3/7 is
        // larger.
        a = b;
        b = ra;
        c = d;
        d = rc;
        sign = -sign;
    }
}

}  // namespace qs
