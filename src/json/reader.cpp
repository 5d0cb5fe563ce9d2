/*
 * Reads JSON text with a cursor p_ moving from begin_ toward end_: value builds a Value by
 * recursive descent, and skip walks the same grammar keeping nothing. A container is read by
 * enter_array or enter_object, then next_item or next_member until End or Failed, consuming each
 * element before the next call. One first_ flag serves nested containers because an inner
 * container's first next call clears it before control returns to the outer loop. error turns the
 * stored failure into a line and column only when asked.
 */
#include "json/reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/check.h"
#include "json/literals.h"
#include "text/ascii.h"

namespace qs::json {

std::string ParseError::message() const {
    std::string out = description;
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(column);
    return out;
}

namespace {

constexpr const char* EOF_LIST = "EOF while parsing a list";
constexpr const char* EOF_OBJECT = "EOF while parsing an object";
constexpr const char* EXPECTED_COLON = "expected `:`";
constexpr const char* EXPECTED_LIST_END = "expected `,` or `]`";
constexpr const char* EXPECTED_OBJECT_END = "expected `,` or `}`";
constexpr const char* EXPECTED_IDENT = "expected ident";
constexpr const char* EXPECTED_VALUE = "expected value";
constexpr const char* KEY_NOT_STRING = "key must be a string";
constexpr const char* TRAILING_COMMA = "trailing comma";
constexpr const char* TRAILING_CHARS = "trailing characters";
constexpr const char* RECURSION = "recursion limit exceeded";


// One member per key, the last occurrence winning; sorted for binary search.
void finish_object(std::vector<Member>& members) {
    // Fewer than two members cannot hold a duplicate, so the sort is skipped.
    if (members.size() < 2) return;
    // Stable, so equal keys stay in input order and j - 1 below is their last occurrence.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size();) {
        std::size_t j = i + 1;
        while (j < members.size() && members[j].key == members[i].key) ++j;
        // Members [i, j) share a key and only the last is kept; keys b, a, b sort to a, b, b and
        // reduce to a and the second b.
        if (out != j - 1) members[out] = std::move(members[j - 1]);
        ++out;
        i = j;
    }
    members.resize(out);
}

}  // namespace

ParseError Reader::error() const {
    ParseError e;
    e.description = error_desc_ ? error_desc_ : "";
    // Position after counting `error_count_` bytes.
    std::size_t n = error_count_;
    std::size_t line = 1;
    std::size_t line_start = 0;
    const char* s = begin_;
    const char* stop = begin_ + n;
    while (true) {
        const void* hit = std::memchr(s, '\n', static_cast<std::size_t>(stop - s));
        if (!hit) break;
        const char* lf = static_cast<const char*>(hit);
        ++line;
        line_start = static_cast<std::size_t>(lf - begin_) + 1;
        s = lf + 1;
    }
    e.line = line;
    e.column = n - line_start;
    return e;
}

void Reader::skip_ws_run() {
    while (p_ != end_) {
        const char c = *p_;
        // The word test needs eight readable bytes, so shorter tails fall to the byte loop.
        if (c == ' ' && end_ - p_ >= 8) {
            // Runs of spaces (indentation): eight bytes at a time.
            const std::uint64_t other = text::load_word(p_) ^ (text::BYTE_ONES * ' ');
            if (other == 0) {
                p_ += 8;
                continue;
            }
            p_ += text::first_nonzero_byte(other);
            // A stop byte at or below a space may still be a newline, tab or carriage return, so
            // the loop goes on and classifies it.
            if (static_cast<unsigned char>(*p_) > ' ') return;  // the usual end of a run
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++p_;
        } else {
            return;
        }
    }
}

char Reader::peek() {
    skip_ws();
    return p_ == end_ ? '\0' : *p_;
}

bool Reader::finish() {
    skip_ws();
    if (p_ != end_) return fail_here(TRAILING_CHARS);
    return true;
}

// Recursive descent; depth is bounded by MAX_DEPTH, so the stack stays small.
bool Reader::value(Value& out) {
    skip_ws();
    if (p_ == end_) return fail_eof(EOF_VALUE);
    switch (*p_) {
        case 'n':
            if (!parse_ident("null")) return false;
            out.data = std::monostate{};
            return true;
        case 't':
            if (!parse_ident("true")) return false;
            out.data = true;
            return true;
        case 'f':
            if (!parse_ident("false")) return false;
            out.data = false;
            return true;
        case '"': {
            std::string_view s;
            if (!parse_string(s)) return false;
            // The view may point into scratch_, which the next escaped string overwrites, so the
            // Value keeps its own copy.
            out.data = std::string(s);
            return true;
        }
        case '[': {
            if (!enter_array()) return false;
            Array items;
            Step step;
            while ((step = next_item()) == Step::Item) {
                items.emplace_back();
                if (!value(items.back())) return false;
            }
            if (step == Step::Failed) return false;
            out.data = std::move(items);
            return true;
        }
        case '{': {
            if (!enter_object()) return false;
            Object obj;
            std::string_view key;
            Step step;
            while ((step = next_member(key)) == Step::Item) {
                obj.members.emplace_back();
                Member& m = obj.members.back();
                // Set before value runs, since reading the value may reuse scratch_, which an
                // escaped key's view points into.
                m.key = key;
                if (!value(m.value)) return false;
            }
            if (step == Step::Failed) return false;
            finish_object(obj.members);
            out.data = std::move(obj);
            return true;
        }
        default:
            if (*p_ == '-' || is_digit(*p_)) return parse_number(out);
            return fail_here(EXPECTED_VALUE);
    }
}

bool Reader::skip() {
    switch (peek()) {
        case '"': {
            std::string_view s;
            return parse_string(s);
        }
        case '[': {
            if (!enter_array()) return false;
            Step step;
            while ((step = next_item()) == Step::Item)
                if (!skip()) return false;
            return step == Step::End;
        }
        case '{': {
            if (!enter_object()) return false;
            std::string_view key;
            Step step;
            while ((step = next_member(key)) == Step::Item)
                if (!skip()) return false;
            return step == Step::End;
        }
        default: {
            // Scalars, and the '\0' that peek gives for an exhausted text, go through value, which
            // parses or rejects them and discards the result.
            Value scalar;
            return value(scalar);
        }
    }
}

bool Reader::parse_ident(const char* word) {
    // The switch in value already matched the first letter, so comparison starts at word[1]; a
    // mismatch such as "nul1" fails at the differing byte.
    ++p_;
    for (const char* w = word + 1; *w; ++w) {
        if (p_ == end_) return fail_eof(EOF_VALUE);
        if (*p_ != *w) return fail_here(EXPECTED_IDENT);
        ++p_;
    }
    return true;
}

// Opens the array or object whose bracket is at the cursor.
bool Reader::enter(char bracket, const char* eof_desc) {
    if (p_ == end_ || *p_ != bracket) fail_check("json::Reader: entering a container that is not there");
    if (++depth_ > MAX_DEPTH) return fail_here(RECURSION);
    ++p_;
    skip_ws();
    // Whitespace is skipped and the end rejected here so that the first next_item or next_member
    // can read *p_ without an end check.
    if (p_ == end_) return fail_eof(eof_desc);
    first_ = true;
    return true;
}

bool Reader::enter_array() { return enter('[', EOF_LIST); }

bool Reader::enter_object() { return enter('{', EOF_OBJECT); }

// After an element or member: the container's close (End), or a comma and the next
// one (Item), failing as the grammar says in between.
Step Reader::separator(char close, const char* eof_desc, const char* expected_close) {
    skip_ws();
    if (p_ == end_) {
        fail_eof(eof_desc);
        return Step::Failed;
    }
    if (*p_ == close) {
        ++p_;
        --depth_;
        return Step::End;
    }
    if (*p_ != ',') {
        fail_here(expected_close);
        return Step::Failed;
    }
    ++p_;
    skip_ws();
    if (p_ == end_) {
        fail_eof(EOF_VALUE);
        return Step::Failed;
    }
    // A close right after a comma, as in [1,] or {"a":1,}, is a trailing comma rather than the
    // start of another element.
    if (*p_ == close) {
        fail_here(TRAILING_COMMA);
        return Step::Failed;
    }
    return Step::Item;
}

Step Reader::next_item() {
    if (!first_) return separator(']', EOF_LIST, EXPECTED_LIST_END);
    first_ = false;
    // On the first call p_ rests on the non-space byte left by enter, so an empty array closes
    // here without a separator.
    if (*p_ != ']') return Step::Item;
    ++p_;
    --depth_;
    return Step::End;
}

Step Reader::next_member(std::string_view& key) {
    if (first_) {
        first_ = false;
        if (*p_ == '}') {
            ++p_;
            --depth_;
            return Step::End;
        }
    } else if (const Step step = separator('}', EOF_OBJECT, EXPECTED_OBJECT_END); step != Step::Item) {
        return step;
    }
    if (*p_ != '"') {
        fail_here(KEY_NOT_STRING);
        return Step::Failed;
    }
    if (!parse_string(key)) return Step::Failed;
    // Whitespace is allowed between the key and the colon; after the colon, value skips its own
    // leading whitespace.
    skip_ws();
    if (p_ == end_) {
        fail_eof(EOF_OBJECT);
        return Step::Failed;
    }
    if (*p_ != ':') {
        fail_here(EXPECTED_COLON);
        return Step::Failed;
    }
    ++p_;
    return Step::Item;
}

}  // namespace qs::json
