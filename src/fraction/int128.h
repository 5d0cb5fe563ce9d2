// 128-bit unsigned arithmetic and checked 64-bit operations, for every compiler.
//
// `U128` is the compiler's `unsigned __int128` where it has one, and otherwise (MSVC,
// or any build with QS_PORTABLE defined) `PortableU128`: two 64-bit halves with the
// operations the fraction code uses, wrapping modulo 2^128 as the native type does.
// `PortableU128` is always defined, so it can be tested against the native type.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#if defined(__SIZEOF_INT128__) && !defined(QS_PORTABLE)
#define QS_NATIVE_INT128 1
#endif
#if defined(__GNUC__) && !defined(QS_PORTABLE)
#define QS_OVERFLOW_BUILTINS 1
#endif

namespace qs {

class PortableU128 {
public:
    constexpr PortableU128() = default;
    constexpr PortableU128(std::uint64_t v) : lo_(v) {}  // NOLINT: a widening, as for the native type
    static constexpr PortableU128 from_halves(std::uint64_t high, std::uint64_t low) {
        PortableU128 r;
        r.hi_ = high;
        r.lo_ = low;
        return r;
    }
    constexpr std::uint64_t high() const { return hi_; }
    constexpr std::uint64_t low() const { return lo_; }
    constexpr explicit operator std::uint64_t() const { return lo_; }

    // The full product of two 64-bit values.
    static constexpr PortableU128 mul64(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        return from_halves(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu));
    }

    friend constexpr bool operator==(const PortableU128& a, const PortableU128& b) {
        return a.hi_ == b.hi_ && a.lo_ == b.lo_;
    }
    friend constexpr bool operator<(const PortableU128& a, const PortableU128& b) {
        return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_;
    }
    friend constexpr bool operator>(const PortableU128& a, const PortableU128& b) { return b < a; }
    friend constexpr bool operator<=(const PortableU128& a, const PortableU128& b) { return !(b < a); }
    friend constexpr bool operator>=(const PortableU128& a, const PortableU128& b) { return !(a < b); }

    friend constexpr PortableU128 operator+(const PortableU128& a, const PortableU128& b) {
        const std::uint64_t low = a.lo_ + b.lo_;
        return from_halves(a.hi_ + b.hi_ + (low < a.lo_ ? 1 : 0), low);
    }
    friend constexpr PortableU128 operator-(const PortableU128& a, const PortableU128& b) {
        return from_halves(a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_);
    }
    friend constexpr PortableU128 operator*(const PortableU128& a, const PortableU128& b) {
        PortableU128 r = mul64(a.lo_, b.lo_);
        r.hi_ += a.hi_ * b.lo_ + a.lo_ * b.hi_;
        return r;
    }
    friend constexpr PortableU128 operator|(const PortableU128& a, const PortableU128& b) {
        return from_halves(a.hi_ | b.hi_, a.lo_ | b.lo_);
    }
    friend constexpr PortableU128 operator&(const PortableU128& a, const PortableU128& b) {
        return from_halves(a.hi_ & b.hi_, a.lo_ & b.lo_);
    }
    // Shifts by 0..127 bits, as for the native type.
    friend constexpr PortableU128 operator<<(const PortableU128& a, int n) {
        if (n == 0) return a;
        if (n >= 64) return from_halves(a.lo_ << (n - 64), 0);
        return from_halves((a.hi_ << n) | (a.lo_ >> (64 - n)), a.lo_ << n);
    }
    friend constexpr PortableU128 operator>>(const PortableU128& a, int n) {
        if (n == 0) return a;
        if (n >= 64) return from_halves(0, a.hi_ >> (n - 64));
        return from_halves(a.hi_ >> n, (a.lo_ >> n) | (a.hi_ << (64 - n)));
    }
    // Quotient and remainder; the divisor is not zero.
    friend constexpr void divmod(const PortableU128& a, const PortableU128& b, PortableU128& q, PortableU128& r) {
        if (a.hi_ == 0 && b.hi_ == 0) {
            q = a.lo_ / b.lo_;
            r = a.lo_ % b.lo_;
            return;
        }
        if (a < b) {
            q = 0;
            r = a;
            return;
        }
        // Shift and subtract, from the divisor's place under the dividend's top bit.
        const int shift = bit_width(a) - bit_width(b);
        PortableU128 d = b << shift, rest = a, quotient;
        for (int i = shift; i >= 0; --i) {
            if (rest >= d) {
                rest = rest - d;
                quotient = quotient | (PortableU128(1) << i);
            }
            d = d >> 1;
        }
        q = quotient;
        r = rest;
    }
    friend constexpr PortableU128 operator/(const PortableU128& a, const PortableU128& b) {
        PortableU128 q, r;
        divmod(a, b, q, r);
        return q;
    }
    friend constexpr PortableU128 operator%(const PortableU128& a, const PortableU128& b) {
        PortableU128 q, r;
        divmod(a, b, q, r);
        return r;
    }
    friend constexpr int bit_width(const PortableU128& a) {
        return a.hi_ != 0 ? 64 + static_cast<int>(std::bit_width(a.hi_)) : static_cast<int>(std::bit_width(a.lo_));
    }

    constexpr PortableU128& operator+=(const PortableU128& b) { return *this = *this + b; }
    constexpr PortableU128& operator-=(const PortableU128& b) { return *this = *this - b; }
    constexpr PortableU128& operator|=(const PortableU128& b) { return *this = *this | b; }
    constexpr PortableU128& operator<<=(int n) { return *this = *this << n; }
    constexpr PortableU128& operator>>=(int n) { return *this = *this >> n; }

private:
    std::uint64_t lo_ = 0;
    std::uint64_t hi_ = 0;
};

#if QS_NATIVE_INT128
using U128 = unsigned __int128;
#else
using U128 = PortableU128;
#endif

// The full product of two 64-bit values.
constexpr U128 mul_64x64(std::uint64_t a, std::uint64_t b) {
#if QS_NATIVE_INT128
    return static_cast<U128>(a) * b;
#else
    return PortableU128::mul64(a, b);
#endif
}

// Compares a * b with c * d exactly, for b, d > 0: negative, zero or positive.
constexpr int compare_products(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
#if QS_NATIVE_INT128
    const __int128 l = static_cast<__int128>(a) * b;
    const __int128 r = static_cast<__int128>(c) * d;
    return (l > r) - (l < r);
#else
    const int sl = (a > 0) - (a < 0), sr = (c > 0) - (c < 0);
    if (sl != sr || sl == 0) return (sl > sr) - (sl < sr);
    const auto mag = [](std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); };
    const U128 l = mul_64x64(mag(a), static_cast<std::uint64_t>(b));
    const U128 r = mul_64x64(mag(c), static_cast<std::uint64_t>(d));
    const int m = (l > r) - (l < r);
    return sl < 0 ? -m : m;
#endif
}

// Whether a * b < c * d exactly, for b, d > 0: one comparison of the products where
// the three-way answer takes two.
constexpr bool product_less(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
#if QS_NATIVE_INT128
    return static_cast<__int128>(a) * b < static_cast<__int128>(c) * d;
#else
    return compare_products(a, b, c, d) < 0;
#endif
}

// a + b, a - b, a * b into `out` (wrapped), true when the exact result leaves 64 bits.
constexpr bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t& out) {
#if QS_OVERFLOW_BUILTINS
    return __builtin_add_overflow(a, b, &out);
#else
    const std::uint64_t r = static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b);
    out = static_cast<std::int64_t>(r);
    // Overflow: both operands have one sign and the result the other.
    return ((static_cast<std::uint64_t>(a) ^ r) & (static_cast<std::uint64_t>(b) ^ r)) >> 63 != 0;
#endif
}
constexpr bool sub_overflows(std::int64_t a, std::int64_t b, std::int64_t& out) {
#if QS_OVERFLOW_BUILTINS
    return __builtin_sub_overflow(a, b, &out);
#else
    const std::uint64_t r = static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
    out = static_cast<std::int64_t>(r);
    // Overflow: the operands' signs differ and the result's differs from a's.
    return ((static_cast<std::uint64_t>(a) ^ static_cast<std::uint64_t>(b)) & (static_cast<std::uint64_t>(a) ^ r)) >>
               63 != 0;
#endif
}
constexpr bool mul_overflows(std::int64_t a, std::int64_t b, std::int64_t& out) {
#if QS_OVERFLOW_BUILTINS
    return __builtin_mul_overflow(a, b, &out);
#else
    const bool negative = (a < 0) != (b < 0);
    const auto mag = [](std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); };
    const U128 p = mul_64x64(mag(a), mag(b));
    const std::uint64_t low = static_cast<std::uint64_t>(p);
    out = static_cast<std::int64_t>(negative ? 0 - low : low);
    constexpr std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return (p >> 64) != U128(0) || low > max + (negative ? 1 : 0);
#endif
}

}  // namespace qs
