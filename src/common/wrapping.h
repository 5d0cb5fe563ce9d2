// Two's-complement wrap-around for signed integers, computed in the unsigned type of
// the same width so that no step overflows a signed type.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace qs {

template <class T>
concept WrappingInt = std::signed_integral<T> && sizeof(T) >= sizeof(int);  // no promotion back to int

template <WrappingInt T>
constexpr T wrap_add(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
template <WrappingInt T>
constexpr T wrap_sub(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
}
template <WrappingInt T>
constexpr T wrap_mul(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
}
template <WrappingInt T>
constexpr T wrap_neg(T a) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(U{0} - static_cast<U>(a));
}

// |a| as unsigned, exact for the minimum value too.
constexpr std::uint64_t magnitude(std::int64_t a) {
    return a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
}
// Signed value of a magnitude and a sign, wrapping when it does not fit.
constexpr std::int64_t with_sign(std::uint64_t mag, bool negative) {
    return static_cast<std::int64_t>(negative ? 0 - mag : mag);
}

// The low 32 bits of a 64-bit value, read as signed.
constexpr std::int32_t low32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

}  // namespace qs
