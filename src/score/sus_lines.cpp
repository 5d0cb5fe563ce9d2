#include "score/sus_lines.h"

#include "fraction/fraction.h"

namespace qs::sus {

using text::is_digit;
using text::is_white_space;
using text::is_word;

int base36_digit(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'Z') return static_cast<int>(c - U'A') + 10;
    if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a') + 10;
    return 0;
}

int two_char_id(char32_t c1, char32_t c2) { return 36 * base36_digit(c1) + base36_digit(c2); }

std::size_t skip_white_space(std::string_view s, std::size_t pos) { return skip_run(s, pos, is_white_space); }
std::size_t skip_digits(std::string_view s, std::size_t pos) { return skip_run(s, pos, is_digit); }

// Header: ^#(\w+)\s+(.*)$   Data: ^#(\w+):\s*(.*)$   Anything else is a comment.
// \w and \s share no character, so the key is always the whole word run.
SusLine classify(std::string_view line) {
    SusLine out;
    if (line.empty() || line[0] != '#') return out;
    std::size_t key_end = skip_run(line, 1, is_word);
    if (key_end == 1 || key_end == line.size()) return out;
    std::string_view key = line.substr(1, key_end - 1);
    if (line[key_end] == ':') {
        out.kind = LineKind::Data;
        out.key = key;
        out.value = line.substr(skip_white_space(line, key_end + 1));
        return out;
    }
    std::size_t value_start = skip_white_space(line, key_end);
    if (value_start == key_end) return out;
    out.kind = LineKind::Header;
    out.key = key;
    out.value = line.substr(value_start);
    return out;
}

// Trims, then removes one pair of matching outer quotes. A lone quote character is
// too short to be a pair and stays as it is.
std::string_view strip_quotes(std::string_view v) {
    v = text::trim(v);
    if (v.size() >= 2 && ((v.front() == '\'' && v.back() == '\'') || (v.front() == '"' && v.back() == '"')))
        return v.substr(1, v.size() - 2);
    return v;
}

// ^"ticks_per_beat\s+(\d+)"$ ; returns group 1 or nothing.
std::optional<std::string_view> ticks_request(std::string_view v) {
    constexpr std::string_view prefix = "\"ticks_per_beat";
    if (v.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::size_t p = skip_white_space(v, prefix.size());
    if (p == prefix.size()) return std::nullopt;
    std::size_t e = skip_digits(v, p);
    if (e == p || e + 1 != v.size() || v[e] != '"') return std::nullopt;
    return v.substr(p, e - p);
}

KeyChars::KeyChars(std::string_view key) {
    std::size_t pos = 0;
    while (pos < key.size()) {
        if (count == 6) {
            count = 7;
            return;
        }
        offset[count] = pos;
        c[count++] = text::decode(key, pos);
    }
    offset[count] = pos;
}

// A quotient whose right side reads as 0: `parse` of it fails its internal check.
bool zero_quotient(std::string_view v) {
    v = text::trim(v);
    const std::size_t slash = v.find('/');
    if (slash == std::string_view::npos) return false;
    auto left = parse_int64(text::trim(v.substr(0, slash)));
    auto right = parse_int64(text::trim(v.substr(slash + 1)));
    return left && right && *right == 0;
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace qs::sus
