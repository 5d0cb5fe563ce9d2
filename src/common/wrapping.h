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

// The low 32 bits of a 64-bit value, read as signed.
constexpr std::int32_t low32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

}  // namespace qs
