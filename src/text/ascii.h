// ASCII-only case folding, for names compared without Unicode rules (file
// extensions, number words).
#pragma once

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

}  // namespace qs::text
