// ASCII-only case folding, for names compared without Unicode rules (file
// extensions, number words); byte classes tested a word at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

}  // namespace qs::text
