/*
 * Tests the 64-bit Fraction type and its free functions: construction and normal form, parsing of
 * fractions, integers and float literals, text output, floor, arithmetic, comparison,
 * limit_denominator and hashing. Most tests are tables whose expected values are written as raw(n,
 * d) components and compared with EXPECT_EQ. Randomised tests check compare and the four operators
 * against exact 128-bit arithmetic from S128. Errors are reported by throwing qs::CheckFailure,
 * and expect_check_failure checks its message text exactly.
 */
#include "fraction/fraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/check.h"
#include "signed_reference.h"

namespace {

using qs::Fraction;
using I = std::int64_t;
// MIN has no positive counterpart in two's complement, so many cases below use it to reach the
// places where negation or sign moving could overflow.
constexpr I MAX = std::numeric_limits<I>::max();
constexpr I MIN = std::numeric_limits<I>::min();

Fraction raw(I n, I d) { return Fraction::raw(n, d); }

// Checks only the sign rule and the zero form. It does not check that numerator and denominator
// are coprime; the table tests cover that by comparing with exact components.
void expect_normalised(const Fraction& f) {
    EXPECT_GT(f.denominator, 0);
    if (f.numerator == 0) {
        EXPECT_EQ(f.denominator, 1);
    }
}

// Expects a CheckFailure carrying exactly this message.
template <class F>
void expect_check_failure(F&& f, const std::string& message) {
    // If f returns normally, the failure is recorded and the test goes on. An exception of any
    // other type is not caught here and fails the test.
    try {
        f();
        ADD_FAILURE() << "expected CheckFailure(\"" << message << "\")";
    } catch (const qs::CheckFailure& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// Exact sign of a/b - c/d for positive denominators, as the reference.
int reference_compare(const Fraction& x, const Fraction& y) {
    // Each product of two int64 values fits in 128 bits, so these cross products are exact. With
    // positive denominators, x < y holds exactly when l < r. For example, x = 1/2 and y = 1/3 give
    // l = 3 and r = 2, so the result is 1.
    const S128 l = S128(x.numerator) * S128(y.denominator);
    const S128 r = S128(y.numerator) * S128(x.denominator);
    return (r < l) - (l < r);
}

// The sign moves to the numerator and the gcd is divided out. For example, MIN/6 shares a factor
// of 2 and becomes (MIN/2)/3, and 4/MIN becomes -1/2^61. MAX and MAX - 1 are consecutive and so
// already coprime.
TEST(Fraction, ConstructorNormalises) {
    struct Case {
        I n, d, want_n, want_d;
    } cases[] = {
        {6, -4, -3, 2},
        {0, -5, 0, 1},
        {-5, -5, 1, 1},
        {10, 5, 2, 1},
        {MIN, MIN, 1, 1},
        {MIN, -2, I{1} << 62, 1},
        {MIN, 6, MIN / 2, 3},
        {4, MIN, -1, I{1} << 61},
        {MAX, MAX - 1, MAX, MAX - 1},
        {-MAX, MAX, -1, 1},
        {0, MIN, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.d));
        EXPECT_EQ(Fraction(c.n, c.d), raw(c.want_n, c.want_d));
    }
}

// The constructor, parse and division by a zero fraction all fail with the same message. Dividing
// by Fraction() fails, so a default Fraction is zero.
TEST(Fraction, ZeroDenominatorFails) {
    expect_check_failure([] { Fraction(1, 0); }, "denominator == 0");
    expect_check_failure([] { Fraction(0, 0); }, "denominator == 0");
    expect_check_failure([] { (void)qs::parse("1/0"); }, "denominator == 0");
    expect_check_failure([] { (void)qs::parse(" -3 / -0 "); }, "denominator == 0");
    expect_check_failure([] { (void)(Fraction(1, 2) / Fraction()); }, "denominator == 0");
    expect_check_failure([] { (void)(Fraction() / Fraction()); }, "denominator == 0");
}

TEST(Fraction, DenominatorTwoToThe63IsRefused) {
    // -1/2^63 has no form with a positive 64-bit denominator.
    EXPECT_THROW(Fraction(1, MIN), qs::CheckFailure);
    EXPECT_THROW(Fraction(MAX, MIN), qs::CheckFailure);
    // A product whose denominator would be 2^63 is refused as well, so results are checked and not
    // only constructor arguments.
    EXPECT_THROW((void)(Fraction(1, I{1} << 62) * Fraction(1, 2)), qs::CheckFailure);
}

// Decimal inputs come back as their short decimal fractions: 0.1 gives 1/10, not the exact binary
// value. Magnitudes beyond int64 saturate to MAX or MIN, with infinities included. NaN and values
// too small to show, such as 2.5e-20 and denorm_min, give 0/1.
TEST(Fraction, FromFloat) {
    struct Case {
        double x;
        I n, d;
    } cases[] = {
        {0.5, 1, 2},
        {0.1, 1, 10},
        {120.5, 241, 2},
        {1.0 / 3.0, 1, 3},
        {3.14159, 314159, 100000},
        {123456.789, 123456789, 1000},
        {-0.75, -3, 4},
        {-0.0, 0, 1},
        {2.5e-20, 0, 1},
        {1e20, MAX, 1},
        {-1e20, MIN, 1},
        {std::numeric_limits<double>::infinity(), MAX, 1},
        {-std::numeric_limits<double>::infinity(), MIN, 1},
        {std::numeric_limits<double>::quiet_NaN(), 0, 1},
        {9223372036854775808.0, MAX, 1},
        {-9223372036854775808.0, MIN, 1},
        {4611686018427387904.0, I{1} << 62, 1},
        {std::numeric_limits<double>::denorm_min(), 0, 1},
        {7.0, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Fraction f = qs::from_float(c.x);
        EXPECT_EQ(f, raw(c.n, c.d));
        expect_normalised(f);
    }
}

// A decimal or exponent is accepted only for a lone number, never inside n/d. Whitespace around
// the parts is allowed. An integer too big for int64 is read as a float and saturates, but a
// denominator that is too big makes the whole parse fail.
TEST(Fraction, Parse) {
    struct Case {
        const char* text;
        bool ok;
        I n, d;
    } cases[] = {
        {" 3/4 ", true, 3, 4},
        {"6 / 8", true, 3, 4},
        {"+2", true, 2, 1},
        {"-2/-4", true, 1, 2},
        {"1.5", true, 3, 2},
        {"1e2", true, 100, 1},
        {"1.", true, 1, 1},
        {".5", true, 1, 2},
        {"-.25e1", true, -5, 2},
        {"\xE3\x80\x80" "7\xC2\xA0", true, 7, 1},  // U+3000 and U+00A0 are trimmed
        {"99999999999999999999", true, MAX, 1},    // not an int64: read as the float 1e20
        {"-9223372036854775808", true, MIN, 1},
        {"9223372036854775807/-1", true, -MAX, 1},
        {"-9223372036854775808/-9223372036854775808", true, 1, 1},
        {"inf", true, MAX, 1},
        {"NaN", true, 0, 1},
        {"", false, 0, 0},
        {"   ", false, 0, 0},
        {"+", false, 0, 0},
        {".", false, 0, 0},
        {"3/", false, 0, 0},
        {"/3", false, 0, 0},
        {"1/2/3", false, 0, 0},
        {"1.5/2", false, 0, 0},
        {"abc", false, 0, 0},
        {"++1", false, 0, 0},
        {"1 2", false, 0, 0},
        {"0x10", false, 0, 0},
        {"1/99999999999999999999", false, 0, 0},
        {"\xD9\xA1", false, 0, 0},  // Arabic-Indic one is a digit, but not an ASCII one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = qs::parse(c.text);
        ASSERT_EQ(f.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*f, raw(c.n, c.d));
        }
    }
}

// parse_int64 is strict: one optional sign, then ASCII digits only, with no spaces, decimal point
// or exponent. The cases pin both int64 boundaries exactly.
TEST(Fraction, ParseIntegers) {
    struct Case {
        const char* text;
        bool ok;
        I value;
    } cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+17", true, 17},
        {"007", true, 7},
        {"9223372036854775807", true, MAX},
        {"-9223372036854775808", true, MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"18446744073709551616", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = qs::parse_int64(c.text);
        ASSERT_EQ(v.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*v, c.value);
        }
    }
    EXPECT_EQ(qs::parse_int32("2147483647"), std::optional<std::int32_t>(2147483647));
    // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int.
    EXPECT_EQ(qs::parse_int32("-2147483648"), std::optional<std::int32_t>(-2147483647 - 1));
    EXPECT_FALSE(qs::parse_int32("2147483648"));
    EXPECT_FALSE(qs::parse_int32("-2147483649"));
    EXPECT_FALSE(qs::parse_int32("x"));
}

// Parsing is strict here too: no surrounding spaces, hex or digit separators. Results must equal
// the correctly rounded double, so overflow gives ±inf and underflow gives 0. A long mantissa
// still combines with a large exponent: 1e-26 times 1e330 gives 1e304.
TEST(Fraction, ParseFloatLiteral) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},
        {"+1.5e+3", true, 1500.0},
        {"1.", true, 1.0},
        {".5", true, 0.5},
        {"-.5E-1", true, -0.05},
        {"0.1", true, 0.1},
        {"2.2250738585072011e-308", true, 2.2250738585072011e-308},
        {"4.9e-324", true, std::numeric_limits<double>::denorm_min()},
        {"1e400", true, inf},
        {"-1e400", true, -inf},
        {"0.000001e-400", true, 0.0},
        {"123456789012345678901234567890e-400", true, 0.0},
        {"0.00000000000000000000000001e330", true, 1e304},
        {"inf", true, inf},
        {"-INF", true, -inf},
        {"+Infinity", true, inf},
        {"", false, 0},
        {".", false, 0},
        {"-.", false, 0},
        {"e5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1.5.", false, 0},
        {"1..5", false, 0},
        {"infinit", false, 0},
        {"infx", false, 0},
        {"--1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x1p3", false, 0},
        {"1_000", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = qs::parse_float_literal(c.text);
        ASSERT_EQ(v.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*v, c.value);
        }
    }
    // NaN and negative zero are checked on their own because EXPECT_EQ cannot tell them apart from
    // other values: NaN never compares equal, and -0.0 equals 0.0.
    auto nan = qs::parse_float_literal("-nAn");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    auto negative_zero = qs::parse_float_literal("-0.0");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(*negative_zero));
}

// The integer part is truncated toward zero and ends in '.'. Any remainder follows as "+n/d" and
// carries the value's sign, so -7/2 is -3 plus -1/2. A value below 1 in magnitude prints only n/d.
// MIN/3 gives -3074457345618258602 with a remainder of -2/3.
TEST(Fraction, ToText) {
    struct Case {
        Fraction f;
        const char* text;
    } cases[] = {
        {raw(4, 1), "4."},
        {raw(0, 1), "0."},
        {raw(-1, 1), "-1."},
        {raw(7, 2), "3.+1/2"},
        {raw(5, 3), "1.+2/3"},
        {raw(-7, 2), "-3.+-1/2"},
        {raw(1, 2), "1/2"},
        {raw(-1, 2), "-1/2"},
        {raw(MIN, 1), "-9223372036854775808."},
        {Fraction(MIN, 3), "-3074457345618258602.+-2/3"},
        {raw(1, MAX), "1/9223372036854775807"},
    };
    for (const auto& c : cases) EXPECT_EQ(qs::to_text(c.f), c.text);
}

// Floor rounds toward negative infinity, unlike the truncation in to_text, so -7/2 gives -4. For
// MIN/3 it gives MIN / 3 - 1 because C++ division truncates. (MIN + 1)/MAX is exactly -1, so its
// floor is -1.
TEST(Fraction, Floor) {
    struct Case {
        Fraction f;
        I want;
    } cases[] = {
        {raw(7, 2), 3},   {raw(-7, 2), -4},   {raw(-4, 1), -4},         {raw(0, 1), 0},
        {raw(-1, 3), -1}, {raw(MIN, 1), MIN}, {Fraction(MIN, 3), MIN / 3 - 1}, {raw(MAX, 2), MAX / 2},
        {raw(MIN + 1, MAX), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(qs::floor(c.f), c.want) << qs::to_text(c.f);
}

TEST(Fraction, Arithmetic) {
    struct Case {
        Fraction a, b, sum, difference, product, quotient;
    } cases[] = {
        {raw(1, 6), raw(1, 3), raw(1, 2), raw(-1, 6), raw(1, 18), raw(1, 2)},
        {raw(1, 2), raw(1, 2), raw(1, 1), raw(0, 1), raw(1, 4), raw(1, 1)},
        {raw(3, 1), raw(-5, 1), raw(-2, 1), raw(8, 1), raw(-15, 1), raw(-3, 5)},
        {raw(-3, 4), raw(5, 6), raw(1, 12), raw(-19, 12), raw(-5, 8), raw(-9, 10)},
        {raw(0, 1), raw(7, 3), raw(7, 3), raw(-7, 3), raw(0, 1), raw(0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qs::to_text(c.a) + " and " + qs::to_text(c.b));
        EXPECT_EQ(c.a + c.b, c.sum);
        EXPECT_EQ(c.a - c.b, c.difference);
        EXPECT_EQ(c.a * c.b, c.product);
        EXPECT_EQ(c.a / c.b, c.quotient);
        // Negating a difference must equal subtracting in the other order, which exercises unary
        // minus on every row.
        EXPECT_EQ(-(c.a - c.b), c.b - c.a);
    }
    // Large components whose cross products would overflow; the gcd steps avoid it.
    EXPECT_EQ(raw(MAX, 2) * raw(2, MAX), raw(1, 1));
    EXPECT_EQ(raw(MAX, 3) / raw(MAX, 5), raw(5, 3));
    EXPECT_EQ(raw(MAX - 1, MAX) - raw(MAX - 2, MAX), raw(1, MAX));
    EXPECT_EQ(raw(1, MAX) + raw(1, MAX), raw(2, MAX));
    // The result denominator is 2^41, the least common multiple, rather than the product 2^81.
    EXPECT_EQ(raw(1, I{1} << 40) + raw(1, I{1} << 41), raw(3, I{1} << 41));
}

TEST(Fraction, WrapAroundAndMinimumValueStayDefined) {
    // Overflowing components wrap (two's complement); nothing traps. Results
    // that are still representable must stay normalised.
    const Fraction min = raw(MIN, 1), max = raw(MAX, 1), minus_one = raw(-1, 1);
    // Adding 1 to MAX wraps to MIN. Negating MIN, or multiplying or dividing it by -1, gives MIN
    // again, because 2^63 wraps back to itself.
    EXPECT_EQ(max + raw(1, 1), min);
    EXPECT_EQ(min - raw(1, 1), max);
    EXPECT_EQ(-min, min);
    EXPECT_EQ(min * minus_one, min);
    EXPECT_EQ(min / minus_one, min);
    // MIN/MIN must be exactly 1, so common factors are cancelled rather than multiplying first.
    EXPECT_EQ(min / min, raw(1, 1));
    EXPECT_EQ(min * raw(1, 2), raw(MIN / 2, 1));
    EXPECT_EQ(Fraction(MIN, 3) / Fraction(MIN, 3), raw(1, 1));
    EXPECT_EQ(qs::compare(min, max), -1);
    EXPECT_EQ(qs::compare(Fraction(MIN, 3), Fraction(MIN + 1, 3)), -1);
    EXPECT_EQ(qs::compare(raw(MIN, MAX), raw(-1, 1)), -1);

    // Every ordered pair of these values is combined. The set mixes the int64 limits, tiny and
    // near-one ratios, and denominators near 2^63.
    const Fraction extremes[] = {min, max, minus_one, raw(0, 1), raw(1, MAX), raw(-1, MAX), Fraction(MIN, 3),
                                 raw(MAX, MAX - 1), raw(MAX - 1, MAX), raw(MIN + 1, 2), raw(3, I{1} << 62)};
    for (const auto& a : extremes) {
        expect_normalised(-a);
        (void)qs::floor(a);
        (void)qs::to_text(a);
        (void)qs::to_float(a);
        // The float round trip need not restore a, but whatever comes back must be in normal form.
        expect_normalised(qs::from_float(qs::to_float(a)));
        for (const auto& b : extremes) {
            // A wrapped denominator of 0 or 2^63 is refused; anything else is normalised.
            auto run = [](auto op) {
                try {
                    expect_normalised(op());
                } catch (const qs::CheckFailure& e) {
                    const std::string what = e.what();
                    EXPECT_TRUE(what == "denominator out of range" || what == "denominator == 0") << what;
                }
            };
            run([&] { return a + b; });
            run([&] { return a - b; });
            run([&] { return a * b; });
            // A zero divisor is skipped because it always throws "denominator == 0".
            if (b.numerator != 0) run([&] { return a / b; });
            EXPECT_EQ(qs::compare(a, b), reference_compare(a, b));
            // b.numerator is used as a bound, so bounds of zero, negative values and MIN are all
            // tried.
            expect_normalised(qs::limit_denominator(a, b.numerator));
        }
    }
}

// Cross products here exceed 64 bits, so compare must stay exact beyond int64.
TEST(Fraction, CompareIsExact) {
    // 9223372036854775806/2 normalises to 4611686018427387903/1.
    EXPECT_GT(Fraction(MAX, 2), Fraction(MAX - 1, 2));
    // These pairs differ by about 1/MAX², far below double precision, so comparing converted
    // floats would call them equal.
    EXPECT_GT(raw(MAX - 1, MAX), raw(MAX - 2, MAX - 1));
    EXPECT_GT(raw(MAX - 1, MAX - 2), raw(MAX, MAX - 1));
    EXPECT_EQ(qs::compare(raw(2, 3), raw(2, 3)), 0);
    EXPECT_EQ(qs::compare(raw(-2, 3), raw(-2, 5)), -1);
    EXPECT_EQ(qs::compare(raw(2, 3), raw(2, 5)), 1);
    EXPECT_EQ(qs::compare(raw(-1, 2), raw(1, 2)), -1);

    // Against a 128-bit reference over values near the limits and small ones.
    std::mt19937_64 rng(12345);
    // A huge value keeps 63 random bits and a small one keeps 12. A random bit then picks the
    // sign.
    auto pick = [&](bool huge) -> I {
        I v = static_cast<I>(rng() >> (huge ? 1 : 52));
        return (rng() & 1) ? -v : v;
    };
    for (int i = 0; i < 20000; ++i) {
        const bool huge = i % 2;
        I da = pick(huge), db = pick(huge);
        // Denominators are made positive and nonzero. Negating cannot overflow because each value
        // is below 2^63 in magnitude.
        da = da == 0 ? 1 : (da < 0 ? -da : da);
        db = db == 0 ? 1 : (db < 0 ? -db : db);
        // Every fifth pair shares a denominator, and every seventh reuses a's numerator, to reach
        // the equal-component paths in compare.
        if (i % 5 == 0) db = da;
        Fraction a(pick(huge), da), b(pick(huge), db);
        if (i % 7 == 0) b = Fraction(a.numerator, db);
        ASSERT_EQ(qs::compare(a, b), reference_compare(a, b)) << qs::to_text(a) << " vs " << qs::to_text(b);
    }
}

// Numerators are within ±10^6 and denominators within 1..10^5, so every exact result fits in 64
// bits and must be returned without wrapping.
TEST(Fraction, ArithmeticMatchesReferenceWhenInRange) {
    std::mt19937_64 rng(777);
    for (int i = 0; i < 20000; ++i) {
        auto small = [&] { return static_cast<I>(rng() % 2000001) - 1000000; };
        I d1 = static_cast<I>(rng() % 100000) + 1, d2 = static_cast<I>(rng() % 100000) + 1;
        Fraction a(small(), d1), b(small(), d2);
        auto check = [&](const Fraction& got, S128 n, S128 d) {
            // got == n/d exactly, and got is normalised.
            expect_normalised(got);
            // Cross-multiplying in 128 bits tests that the values are equal without requiring the
            // expected n/d to be reduced.
            ASSERT_TRUE(S128(got.numerator) * d == n * S128(got.denominator));
        };
        const S128 an = a.numerator, ad = a.denominator, bn = b.numerator, bd = b.denominator;
        check(a + b, an * bd + bn * ad, ad * bd);
        check(a - b, an * bd - bn * ad, ad * bd);
        check(a * b, an * bn, ad * bd);
        if (b.numerator != 0) check(a / b, an * bd, ad * bn);
    }
}

// The result is the nearest fraction whose denominator is at most the bound. For example,
// 314159/100000 with bound 1000 gives 355/113. For 7/2 with bound 1, 3 and 4 are equally near, and
// 3 is chosen.
TEST(Fraction, LimitDenominator) {
    struct Case {
        Fraction f;
        I bound;
        Fraction want;
    } cases[] = {
        {raw(314159, 100000), 1000, raw(355, 113)},
        {raw(314159, 100000), 100, raw(311, 99)},
        {raw(1, 3), 1, raw(0, 1)},
        {raw(2, 3), 1, raw(1, 1)},
        {raw(7, 2), 1, raw(3, 1)},  // tie goes to the convergent
        {raw(3, 7), 7, raw(3, 7)},
        {raw(MIN, 1), 5, raw(MIN, 1)},
        {raw(MAX - 1, MAX), MAX, raw(MAX - 1, MAX)},
        {raw(MAX - 1, MAX), MAX - 1, raw(1, 1)},
        {raw(1, MAX), 1000000, raw(0, 1)},
        // Bounds below 1 admit no denominator; they act as 1.
        {raw(1, 3), 0, raw(0, 1)},
        {raw(2, 3), -5, raw(1, 1)},
        {raw(-2, 3), MIN, raw(-1, 1)},
        // Negative values mirror positive ones, never keeping an over-bound denominator.
        {raw(-7, 3), 2, raw(-5, 2)},
        {raw(-314159, 100000), 1000, raw(-355, 113)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qs::to_text(c.f) + " bound " + std::to_string(c.bound));
        EXPECT_EQ(qs::limit_denominator(c.f, c.bound), c.want);
    }
    // For these two only the denominator bound is checked, not the exact value.
    EXPECT_LE(qs::limit_denominator(Fraction(MIN, 3), 2).denominator, 2);
    EXPECT_LE(qs::limit_denominator(Fraction(MIN + 1, MAX - 1), 1000).denominator, 1000);
}

// Covers about 188,000 cases: 60 denominators, 261 numerators and 12 bounds.
TEST(Fraction, LimitDenominatorFindsTheNearest) {
    // Brute force over small values: the result is as near as any fraction
    // whose denominator is within the bound.
    for (I d = 1; d <= 60; ++d) {
        for (I n = -130; n <= 130; ++n) {
            const Fraction v(n, d);
            for (I bound = 1; bound <= 12; ++bound) {
                const Fraction got = qs::limit_denominator(v, bound);
                ASSERT_LE(got.denominator, bound);
                // Negating the input must negate the result, so rounding is symmetric about zero.
                ASSERT_EQ(qs::limit_denominator(-v, bound), -got);
                // |got - v| <= |p/q - v| for the best p of every q <= bound.
                const Fraction err = got > v ? got - v : v - got;
                for (I q = 1; q <= bound; ++q) {
                    // For each q, the nearest candidates to v are floor(v·q)/q and the next
                    // numerator up. Checking both covers the best fraction with that denominator.
                    const I p = qs::floor(v * raw(q, 1));
                    for (I pp : {p, p + 1}) {
                        const Fraction c(pp, q);
                        const Fraction e = c > v ? c - v : v - c;
                        ASSERT_LE(err, e) << qs::to_text(v) << " bound " << bound;
                    }
                }
            }
        }
    }
}

// Three spellings of 1/2 must fall into one bucket, so the hash has to be computed from the normal
// form.
TEST(Fraction, HashAgreesWithEquality) {
    std::unordered_set<Fraction, qs::FractionHash> set;
    set.insert(Fraction(2, 4));
    set.insert(Fraction(-3, -6));
    set.insert(qs::from_float(0.5));
    EXPECT_EQ(set.size(), 1u);
}

}  // namespace
