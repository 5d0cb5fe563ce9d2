// The line scanners of the SUS reader: what kind of line a line is, its key and value,
// the quoted values, the ticks request, base-36 ids and the data key's characters.
// Each scanner is a small loop over UTF-8 with the Unicode classes of text/unicode.h
// (\s white space, \d decimal digit, \w word), linear in the line.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "text/unicode.h"

namespace qs::sus {

int base36_digit(char32_t c);
int two_char_id(char32_t c1, char32_t c2);

// Skips the run of characters accepted by `accept` starting at pos; returns its end.
template <class Pred>
std::size_t skip_run(std::string_view s, std::size_t pos, Pred accept) {
    while (pos < s.size()) {
        std::size_t next = pos;
        if (!accept(text::decode(s, next))) break;
        pos = next;
    }
    return pos;
}

std::size_t skip_white_space(std::string_view s, std::size_t pos);
std::size_t skip_digits(std::string_view s, std::size_t pos);

enum class LineKind { Header, Data, Comment };

struct SusLine {
    LineKind kind = LineKind::Comment;
    std::string_view key;
    std::string_view value;
};

// Header: ^#(\w+)\s+(.*)$   Data: ^#(\w+):\s*(.*)$   Anything else is a comment.
SusLine classify(std::string_view line);

// Trims, then removes one pair of matching outer quotes.
std::string_view strip_quotes(std::string_view v);

// ^"ticks_per_beat\s+(\d+)"$ ; returns group 1 or nothing.
std::optional<std::string_view> ticks_request(std::string_view v);

// A data key split into its first characters; keys of interest have 5 or 6.
struct KeyChars {
    std::array<char32_t, 6> c{};
    std::array<std::size_t, 7> offset{};  // byte offset of each character, then the end
    std::size_t count = 0;                // 7 means "longer than 6"

    explicit KeyChars(std::string_view key);
    bool measure_digits() const {
        return count >= 5 && text::is_digit(c[0]) && text::is_digit(c[1]) && text::is_digit(c[2]);
    }
};

// A quotient whose right side reads as 0: `parse` of it fails its internal check.
bool zero_quotient(std::string_view v);

std::size_t count_chars(std::string_view s);

}  // namespace qs::sus
