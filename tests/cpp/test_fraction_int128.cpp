// The portable 128-bit type and the checked 64-bit operations give the compiler's
// own answers, bit for bit, over edge values and random ones.
#include "fraction/int128.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "native_int128.h"
#include "signed_reference.h"

namespace qs {
namespace {

#if QS_TEST_NATIVE_INT128
using P = PortableU128;

// Splits the native value into high and low 64-bit halves, and native joins them back, so each
// check compares full bit patterns.
P portable(Native v) { return P::from_halves(static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)); }
Native native(P v) { return (static_cast<Native>(v.high()) << 64) | v.low(); }

// Edge values (0, 1, halves' borders, the top) and random ones of every width.
std::vector<Native> samples() {
    const Native top = ~Native(0);
    std::vector<Native> out = {0, 1, 2, 0xFFFFFFFFu, 0x100000000u, ~std::uint64_t{0}, Native(1) << 64,
                               (Native(1) << 64) + 1, top, top - 1, Native(1) << 127, (Native(1) << 127) - 1};
    std::mt19937_64 rng(5);
    for (int i = 0; i < 300; ++i) {
        // Masking to a random width from 1 to 128 gives short and long values. A width of 128 is
        // taken as is because shifting by 128 is undefined.
        const int bits = static_cast<int>(rng() % 128) + 1;
        const Native v = (static_cast<Native>(rng()) << 64) | rng();
        out.push_back(bits == 128 ? v : v & ((Native(1) << bits) - 1));
    }
    return out;
}

TEST(PortableU128, AgreesWithNative) {
    const auto values = samples();
    for (Native a : values) {
        // The shift counts cross the boundary between halves at 63, 64 and 65, and also reach 0
        // and 127.
        for (int n : {0, 1, 31, 63, 64, 65, 100, 127}) {
            ASSERT_EQ(native(portable(a) << n), a << n);
            ASSERT_EQ(native(portable(a) >> n), a >> n);
        }
        int width = 0;
        // The reference width counts shifts until the value is zero, so 0 has width 0.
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
            // Division and remainder are skipped for a zero divisor.
            if (b != 0) {
                ASSERT_EQ(native(pa / pb), a / b);
                ASSERT_EQ(native(pa % pb), a % b);
            }
        }
    }
}

// Both 64×64 multipliers must give the full 128-bit product. max × max, which is 2^128 − 2^65 + 1,
// fills both halves.
TEST(PortableU128, FullProductOf64BitValues) {
    const std::uint64_t max = ~std::uint64_t{0};
    std::mt19937_64 rng(9);
    std::vector<std::uint64_t> values = {0, 1, 0xFFFFFFFFu, 0x100000000u, max, max - 1, std::uint64_t{1} << 63};
    // Shifting by a random amount gives random values of every width.
    for (int i = 0; i < 200; ++i) values.push_back(rng() >> (rng() % 64));
    for (std::uint64_t a : values) {
        for (std::uint64_t b : values) {
            ASSERT_EQ(native(P::mul64(a, b)), static_cast<Native>(a) * b);
            ASSERT_EQ(to_native(mul_64x64(a, b)), static_cast<Native>(a) * b);
        }
    }
}

#else
TEST(PortableU128, AgreesWithNative) { GTEST_SKIP() << "this compiler has no 128-bit type to compare with"; }
#endif

// The checked operations against exact 128-bit results, whichever implementation
// the build selected (the builtins, or the portable formulas under QS_PORTABLE).
TEST(CheckedInt64, OverflowExactlyWhereTheResultLeaves64Bits) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    // The square of 3037000499 fits in int64 and the square of 3037000500 does not, so these
    // values bracket the product overflow boundary.
    std::vector<std::int64_t> values = {0, 1, -1, 2, -2, MAX, MIN, MAX - 1, MIN + 1, 3037000499, 3037000500,
                                        -3037000500, std::int64_t{1} << 32, -(std::int64_t{1} << 32)};
    std::mt19937_64 rng(3);
    for (int i = 0; i < 100; ++i) values.push_back(static_cast<std::int64_t>(rng() >> (rng() % 64)) * ((i & 1) ? -1 : 1));
    for (std::int64_t a : values) {
        for (std::int64_t b : values) {
            std::int64_t out = 0;
            const S128 sum = S128(a) + S128(b), difference = S128(a) - S128(b), product = S128(a) * S128(b);
            // The overflow flag must match whether the exact result fits in 64 bits. out is
            // compared only when it does.
            ASSERT_EQ(add_overflows(a, b, out), !sum.fits_64());
            if (sum.fits_64()) {
                ASSERT_EQ(out, sum.low_64());
            }
            ASSERT_EQ(sub_overflows(a, b, out), !difference.fits_64());
            if (difference.fits_64()) {
                ASSERT_EQ(out, difference.low_64());
            }
            ASSERT_EQ(mul_overflows(a, b, out), !product.fits_64()) << a << " * " << b;
            if (product.fits_64()) {
                ASSERT_EQ(out, product.low_64());
            }
            if (b > 0) {
                for (std::int64_t d : {std::int64_t{1}, std::int64_t{7}, MAX}) {
                    // c is a − 1, except at MIN where a itself is used to avoid underflow.
                    // compare_products must give the sign of a·b − c·d, which is computed exactly
                    // in 128 bits.
                    const S128 l = S128(a) * S128(b), r = S128(a - (a > MIN ? 1 : 0)) * S128(d);
                    ASSERT_EQ(compare_products(a, b, a - (a > MIN ? 1 : 0), d), (l > r) - (l < r));
                }
            }
        }
    }
}

}  // namespace
}  // namespace qs
