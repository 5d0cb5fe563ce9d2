// The compiler's own 128-bit integer as the reference for U128 (GCC and Clang; with
// another compiler QS_TEST_NATIVE_INT128 is left undefined and the tests comparing
// with it skip), and the moves between the two: the identity unless the portable type
// is in use.
#pragma once

#include <cstdint>

#include "fraction/int128.h"

#if defined(__SIZEOF_INT128__)
#define QS_TEST_NATIVE_INT128 1

namespace qs {

using Native = unsigned __int128;

inline U128 from_native(Native v) {
#if QS_NATIVE_INT128
    return v;
#else
    return PortableU128::from_halves(static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v));
#endif
}

inline Native to_native(U128 v) {
    return (static_cast<Native>(static_cast<std::uint64_t>(v >> 64)) << 64) | static_cast<std::uint64_t>(v);
}

}  // namespace qs

#endif
