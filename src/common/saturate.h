// Floating point to integers without undefined behaviour: the one conversion for
// values that may lie outside the integer's range.
#pragma once

#include <concepts>
#include <limits>

namespace qs {

// x truncated toward zero into Int, saturating at Int's range; NaN gives 0.
template <std::signed_integral Int>
constexpr Int saturate_cast(double x) {
    constexpr double LIMIT = 2.0 * static_cast<double>(Int{1} << (std::numeric_limits<Int>::digits - 1));
    if (x != x) return 0;  // NaN
    if (x >= LIMIT) return std::numeric_limits<Int>::max();
    if (x <= -LIMIT) return std::numeric_limits<Int>::min();
    return static_cast<Int>(x);
}

}  // namespace qs
