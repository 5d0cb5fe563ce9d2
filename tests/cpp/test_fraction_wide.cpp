// Wide integers, wide fractions and Exact: the same answers as native 128-bit
// integers and 64-bit fractions wherever those can give them, exact beyond.
#include "fraction/wide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "common/check.h"
#include "native_int128.h"

namespace qs {
namespace {

constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

Fraction F(std::int64_t n, std::int64_t d = 1) { return Fraction(n, d); }

// 2^k as a wide integer.
WideInt power_of_two(int k) {
    WideInt v = 1;
    for (int i = 0; i < k; ++i) v = v + v;
    return v;
}

// A random value of a random width from 1 to 128 bits.
U128 random_u128(std::mt19937_64& rng) {
    const int bits = static_cast<int>(rng() % 128) + 1;
    const U128 v = (U128(rng()) << 64) | U128(rng());
    return bits == 128 ? v : v & ((U128(1) << bits) - U128(1));
}

#if QS_TEST_NATIVE_INT128
TEST(WideInt, AgreesWithNative128BitArithmetic) {
    using U128 = Native;  // the reference here
    const auto random_u128 = [](std::mt19937_64& rng) { return to_native(qs::random_u128(rng)); };
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const U128 a = random_u128(rng), b = random_u128(rng) | 1;
        const WideInt wa = WideInt::from_u128(from_native(a)), wb = WideInt::from_u128(from_native(b));
        ASSERT_EQ(compare(wa, wb), (a > b) - (a < b));
        const U128 lo = a < b ? a : b, hi = a < b ? b : a;
        ASSERT_EQ(to_native((WideInt::from_u128(from_native(hi)) - WideInt::from_u128(from_native(lo))).low128()), hi - lo);
        if (hi <= ~U128(0) - lo) {
            ASSERT_EQ(to_native((wa + wb).low128()), a + b);
        }
        WideInt q, r;
        divmod(wa, wb, q, r);
        ASSERT_EQ(to_native(q.low128()), a / b);
        ASSERT_EQ(to_native(r.low128()), a % b);
        // gcd against Euclid on native integers.
        U128 x = a, y = b;
        while (y != 0) {
            const U128 t = x % y;
            x = y;
            y = t;
        }
        ASSERT_EQ(to_native(gcd(wa, wb).low128()), x);
        ASSERT_EQ(wa.to_double(), static_cast<double>(a));
    }
}
#endif

TEST(WideInt, BeyondOneHundredTwentyEightBits) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        // Products of up to four random 128-bit factors, checked by dividing back.
        WideInt a = WideInt::from_u128(random_u128(rng) | U128(1));
        WideInt b = WideInt::from_u128(random_u128(rng) | U128(1));
        const WideInt c = WideInt::from_u128(random_u128(rng) | U128(1));
        a = a * WideInt::from_u128(random_u128(rng) | U128(1));
        const WideInt ab = a * b;
        WideInt q, r;
        divmod(ab, b, q, r);
        ASSERT_EQ(q, a);
        ASSERT_TRUE(r.is_zero());
        divmod(ab + c, a, q, r);
        ASSERT_EQ(q * a + r, ab + c);
        ASSERT_LT(r, a);
        ASSERT_EQ(gcd(a * c, b * c), gcd(a, b) * c);
    }
    // Nearest double: exact powers, a tie to even, and a sticky bit far below.
    EXPECT_EQ(power_of_two(300).to_double(), std::ldexp(1.0, 300));
    const WideInt tie = power_of_two(200) + power_of_two(147);  // halfway between two doubles
    EXPECT_EQ(tie.to_double(), std::ldexp(1.0, 200));
    EXPECT_EQ((tie + WideInt(1)).to_double(), std::ldexp(1.0, 200) + std::ldexp(1.0, 148));
    EXPECT_EQ(power_of_two(2000 / 2 + 23).bit_width(), 1024);
    EXPECT_THROW(power_of_two(600) * power_of_two(600), CheckFailure);
    WideInt q, r;
    EXPECT_THROW(divmod(WideInt(1), WideInt(), q, r), CheckFailure);
}

TEST(WideFraction, LimitDenominatorIsTheFractionAlgorithm) {
    std::mt19937_64 rng(3);
    const std::int64_t bounds[] = {1, 2, 100, 1000000, 1000000000, MAX};
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t n = static_cast<std::int64_t>(rng()) >> (rng() % 63);
        const std::int64_t d = static_cast<std::int64_t>(rng() >> 1 >> (rng() % 63)) | 1;
        const Fraction f(n, d);
        const std::int64_t bound = bounds[rng() % std::size(bounds)];
        const WideFraction w = limit_denominator(WideFraction(f), bound);
        ASSERT_EQ(to_fraction(w), limit_denominator(f, bound)) << to_text(f) << " " << bound;
        ASSERT_EQ(to_float(WideFraction(f)), to_float(f));
    }
    // 314159/100000 scaled by a wide factor reduces first, then rounds the same.
    WideFraction scaled(F(314159, 100000));
    scaled.numerator = scaled.numerator * power_of_two(200);
    scaled.denominator = scaled.denominator * power_of_two(200);
    EXPECT_EQ(to_fraction(limit_denominator(scaled, 1000)), F(355, 113));
    // A rounded value beyond 64 bits stays wide.
    WideFraction big(F(1, 3));
    big.numerator = big.numerator + power_of_two(100) * big.denominator;
    EXPECT_FALSE(to_fraction(limit_denominator(big, 2)).has_value());
}

TEST(Exact, SmallWhileStepsFitWideBeyond) {
    // Ordinary values stay 64-bit and equal the fraction operators.
    const Exact a = F(7, 3), b = F(-5, 12);
    EXPECT_TRUE((a * b + a / b - b).is_small());
    EXPECT_EQ(to_fraction(a * b + a / b - b), F(7, 3) * F(-5, 12) + F(7, 3) / F(-5, 12) - F(-5, 12));
    // (MAX + MAX) - MAX leaves 64 bits half way and comes back exactly.
    const Exact m = F(MAX);
    const Exact round_trip = m + m - m;
    EXPECT_FALSE((m + m).is_small());
    EXPECT_EQ(to_fraction(round_trip), F(MAX));
    EXPECT_EQ(to_fraction(Exact(F(MIN)) * Exact(F(-1))), std::nullopt);
    // Coprime denominators whose product leaves 64 bits: 1/p - 1/q = 2/(p*q).
    const std::int64_t p = (std::int64_t{1} << 32) + 15, q = (std::int64_t{1} << 32) + 17;
    const Exact diff = Exact(F(1, p)) - Exact(F(1, q));
    EXPECT_FALSE(to_fraction(diff).has_value());
    EXPECT_DOUBLE_EQ(to_float(diff), 2.0 / (static_cast<double>(p) * static_cast<double>(q)));
    EXPECT_EQ(to_fraction(limit_denominator(diff, 1000000000)), F(0));
    EXPECT_GT(compare(diff, Exact(Fraction())), 0);
    EXPECT_EQ(to_fraction(diff * Exact(F(p)) * Exact(F(q))), F(2));
    EXPECT_EQ(nearest_fraction(Exact(F(MAX)) * Exact(F(4))), F(MAX));  // saturates far out
    EXPECT_THROW(Exact(F(1)) / Exact(Fraction()), CheckFailure);
}

TEST(CheckedArithmetic, NothingInsteadOfAWrap) {
    EXPECT_EQ(checked_add(F(MAX), F(1)), std::nullopt);
    EXPECT_EQ(checked_sub(F(MIN), F(1)), std::nullopt);
    EXPECT_EQ(checked_mul(F(MAX, 2), F(3)), std::nullopt);
    EXPECT_EQ(checked_div(F(1, MAX), F(2)), std::nullopt);
    EXPECT_EQ(checked_add(F(1, 6), F(1, 10)), F(4, 15));
    EXPECT_EQ(checked_mul(F(MAX, 2), F(2, MAX)), F(1));
    EXPECT_EQ(checked_div(F(3, 4), F(-9, 8)), F(-2, 3));
}

}  // namespace
}  // namespace qs
