// The portable 128-bit type and the checked 64-bit operations give the compiler's
// own answers, bit for bit, over edge values and random ones.
#include "fraction/int128.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "native_int128.h"

namespace qs {
namespace {

using P = PortableU128;

P portable(Native v) { return P::from_halves(static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)); }
Native native(P v) { return (static_cast<Native>(v.high()) << 64) | v.low(); }

// Edge values (0, 1, halves' borders, the top) and random ones of every width.
std::vector<Native> samples() {
    const Native top = ~Native(0);
    std::vector<Native> out = {0, 1, 2, 0xFFFFFFFFu, 0x100000000u, ~std::uint64_t{0}, Native(1) << 64,
                               (Native(1) << 64) + 1, top, top - 1, Native(1) << 127, (Native(1) << 127) - 1};
    std::mt19937_64 rng(5);
    for (int i = 0; i < 300; ++i) {
        const int bits = static_cast<int>(rng() % 128) + 1;
        const Native v = (static_cast<Native>(rng()) << 64) | rng();
        out.push_back(bits == 128 ? v : v & ((Native(1) << bits) - 1));
    }
    return out;
}

TEST(PortableU128, AgreesWithNative) {
    const auto values = samples();
    for (Native a : values) {
        for (int n : {0, 1, 31, 63, 64, 65, 100, 127}) {
            ASSERT_EQ(native(portable(a) << n), a << n);
            ASSERT_EQ(native(portable(a) >> n), a >> n);
        }
        int width = 0;
        for (Native v = a; v != 0; v >>= 1) ++width;
        ASSERT_EQ(bit_width(portable(a)), width);
        for (Native b : values) {
            const P pa = portable(a), pb = portable(b);
            ASSERT_EQ(native(pa + pb), a + b);
            ASSERT_EQ(native(pa - pb), a - b);
            ASSERT_EQ(native(pa * pb), a * b);
            ASSERT_EQ(native(pa | pb), a | b);
            ASSERT_EQ(pa < pb, a < b);
            ASSERT_EQ(pa == pb, a == b);
            if (b != 0) {
                ASSERT_EQ(native(pa / pb), a / b);
                ASSERT_EQ(native(pa % pb), a % b);
            }
        }
    }
}

TEST(PortableU128, FullProductOf64BitValues) {
    const std::uint64_t max = ~std::uint64_t{0};
    std::mt19937_64 rng(9);
    std::vector<std::uint64_t> values = {0, 1, 0xFFFFFFFFu, 0x100000000u, max, max - 1, std::uint64_t{1} << 63};
    for (int i = 0; i < 200; ++i) values.push_back(rng() >> (rng() % 64));
    for (std::uint64_t a : values) {
        for (std::uint64_t b : values) {
            ASSERT_EQ(native(P::mul64(a, b)), static_cast<Native>(a) * b);
            ASSERT_EQ(to_native(mul_64x64(a, b)), static_cast<Native>(a) * b);
        }
    }
}

// The checked operations against exact 128-bit results, whichever implementation
// the build selected (the builtins, or the portable formulas under QS_PORTABLE).
TEST(CheckedInt64, OverflowExactlyWhereTheResultLeaves64Bits) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> values = {0, 1, -1, 2, -2, MAX, MIN, MAX - 1, MIN + 1, 3037000499, 3037000500,
                                        -3037000500, std::int64_t{1} << 32, -(std::int64_t{1} << 32)};
    std::mt19937_64 rng(3);
    for (int i = 0; i < 100; ++i) values.push_back(static_cast<std::int64_t>(rng() >> (rng() % 64)) * ((i & 1) ? -1 : 1));
    const auto fits = [&](__int128 v) { return v >= MIN && v <= MAX; };
    for (std::int64_t a : values) {
        for (std::int64_t b : values) {
            std::int64_t out = 0;
            const __int128 sum = static_cast<__int128>(a) + b, difference = static_cast<__int128>(a) - b,
                           product = static_cast<__int128>(a) * b;
            ASSERT_EQ(add_overflows(a, b, out), !fits(sum));
            if (fits(sum)) {
                ASSERT_EQ(out, sum);
            }
            ASSERT_EQ(sub_overflows(a, b, out), !fits(difference));
            if (fits(difference)) {
                ASSERT_EQ(out, difference);
            }
            ASSERT_EQ(mul_overflows(a, b, out), !fits(product)) << a << " * " << b;
            if (fits(product)) {
                ASSERT_EQ(out, product);
            }
            if (b > 0) {
                for (std::int64_t d : {std::int64_t{1}, std::int64_t{7}, MAX}) {
                    const __int128 l = static_cast<__int128>(a) * b, r = static_cast<__int128>(a - (a > MIN ? 1 : 0)) * d;
                    ASSERT_EQ(compare_products(a, b, a - (a > MIN ? 1 : 0), d), (l > r) - (l < r));
                }
            }
        }
    }
}

}  // namespace
}  // namespace qs
