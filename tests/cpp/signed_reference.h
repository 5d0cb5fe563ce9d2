// The reference for sums and products of 64-bit values in the tests: signed 128-bit
// integers in two's complement over the portable type, which every compiler builds
// (and which test_fraction_int128 checks against the compiler's own 128-bit type where
// there is one).
#pragma once

#include <cstdint>

#include "fraction/int128.h"

struct S128 {
    qs::PortableU128 bits;
    S128(std::int64_t v) : bits(static_cast<std::uint64_t>(v)) {  // NOLINT: a widening
        if (v < 0) bits = bits | qs::PortableU128::from_halves(~std::uint64_t{0}, 0);
    }
    S128(qs::PortableU128 b) : bits(b) {}  // NOLINT: the bits as they are
    friend S128 operator+(S128 a, S128 b) { return a.bits + b.bits; }
    friend S128 operator-(S128 a, S128 b) { return a.bits - b.bits; }
    friend S128 operator*(S128 a, S128 b) { return a.bits * b.bits; }
    friend bool operator==(S128 a, S128 b) { return a.bits == b.bits; }
    // Signed order: the sign bit flipped, then the unsigned order.
    friend bool operator<(S128 a, S128 b) {
        constexpr std::uint64_t sign = std::uint64_t{1} << 63;
        const std::uint64_t ah = a.bits.high() ^ sign, bh = b.bits.high() ^ sign;
        return ah != bh ? ah < bh : a.bits.low() < b.bits.low();
    }
    friend bool operator>(S128 a, S128 b) { return b < a; }
    // The value when it fits in 64 bits.
    bool fits_64() const {
        const std::uint64_t top = bits.low() >> 63 ? ~std::uint64_t{0} : 0;
        return bits.high() == top;
    }
    std::int64_t low_64() const { return static_cast<std::int64_t>(bits.low()); }
};
