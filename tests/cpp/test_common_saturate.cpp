/*
 * Checks that qs::saturate_cast turns a double into a 64-bit or 32-bit integer. It truncates
 * toward zero, maps NaN to 0, and clamps any value outside the target's range, infinities
 * included, to the nearest limit. The static_assert shows the conversion can run at compile time.
 */
#include "common/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr std::int64_t MAX64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t MAX32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MIN32 = std::numeric_limits<std::int32_t>::min();

TEST(SaturateCast, TruncatesAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    // Each input carries its expected result for both widths, so one value tests both sets of
    // limits. 2^63 is out of range for int64 and clamps, while -2^63 fits exactly.
    struct Case {
        double x;
        std::int64_t to64;
        std::int32_t to32;
    } cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {-0.0, 0, 0},
        {std::nan(""), 0, 0},
        {inf, MAX64, MAX32},
        {-inf, MIN64, MIN32},
        {9223372036854775808.0, MAX64, MAX32},    // 2^63
        {-9223372036854775808.0, MIN64, MIN32},   // -2^63: exactly the minimum
        {9223372036854774784.0, 9223372036854774784, MAX32},  // the largest double below 2^63
        {2147483647.5, 2147483647, MAX32},
        {2147483648.0, 2147483648, MAX32},
        {-2147483648.5, -2147483648, MIN32},
        {-2147483649.0, -2147483649, MIN32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qs::saturate_cast<std::int64_t>(c.x), c.to64) << c.x;
        EXPECT_EQ(qs::saturate_cast<std::int32_t>(c.x), c.to32) << c.x;
    }
    static_assert(qs::saturate_cast<std::int64_t>(1e300) == MAX64);
}

}  // namespace
