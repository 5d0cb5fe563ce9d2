// ASCII-only case folding, for names compared without Unicode rules (file
// extensions, number words); byte classes tested a word at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qs::text {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Whether text, with its ASCII letters lower-cased, is exactly `lower_word`.
inline bool equals_ascii_lower(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    }
    return true;
}

// Eight bytes as one word, for testing a byte class eight at a time: a byte b of w
// equals c where (w ^ BYTE_ONES * c) has a zero byte.
inline constexpr std::uint64_t BYTE_ONES = 0x0101010101010101ull;
inline constexpr std::uint64_t BYTE_HIGH_BITS = 0x8080808080808080ull;

inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Position in memory of the first byte of w that is not zero; w is not zero.
inline int first_nonzero_byte(std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(w) / 8;
    else
        return std::countl_zero(w) / 8;
}

// Index of the first byte at or above 0x80 in p[i, n) (n if none): the scan every
// reader and writer of mostly-ASCII text uses.
inline std::size_t skip_ascii(const unsigned char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    // Sixty-four at a time while all are ASCII (a page is nearly all ASCII), then sixteen.
    while (i + 64 <= n) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0) break;
        i += 64;
    }
    while (i + 16 <= n) {
        const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        i += 16;
    }
#else
    while (i + 8 <= n && (load_word(reinterpret_cast<const char*>(p + i)) & BYTE_HIGH_BITS) == 0) i += 8;
#endif
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

inline bool is_ascii(std::string_view s) {
    return skip_ascii(reinterpret_cast<const unsigned char*>(s.data()), 0, s.size()) == s.size();
}

}  // namespace qs::text
