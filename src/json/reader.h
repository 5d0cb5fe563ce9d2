// The JSON reader: one document read value by value in document order. Failures
// carry one of the fixed descriptions and the line and column of the byte that
// detected the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace qs::json {

struct ParseError {
    const char* description = "";
    std::size_t line = 1;
    std::size_t column = 0;

    // "{description} at line {line} column {column}"
    std::string message() const;
};

// Nesting depth accepted: this many arrays/objects open at once.
inline constexpr int MAX_DEPTH = 127;

// What the next step inside an array or object found.
enum class Step : std::uint8_t { Item, End, Failed };

// One document read in document order, value by value, for a reader that takes only
// what it needs without building a tree. `parse` is built on it, so both accept the
// same texts and fail with the same descriptions and positions. A call that returns
// false (or Step::Failed) leaves the failure in error(); nothing may be read after it.
// An object is read as
//
//     if (r.peek() == '{' && r.enter_object())
//         while ((step = r.next_member(key)) == Step::Item)
//             ...one read of the member's value: value, skip, or enter_... and its items
//     ...failed when step == Step::Failed
//
// and the top-level value is followed by finish().
class Reader {
public:
    explicit Reader(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // The first byte of the next value after whitespace; '\0' at the end of the text.
    char peek();
    // The next value as a tree.
    bool value(Value& out);
    // The next value, checked and dropped.
    bool skip();
    // Opens the array or object at the cursor (peek() gave '[' or '{'; anything else
    // is a CheckFailure).
    bool enter_array();
    bool enter_object();
    // Item: the cursor is at the next element, which the caller must then read.
    Step next_item();
    // Item: `key` is the next member's key (valid until the next read) and the cursor is
    // at its value, which the caller must then read.
    Step next_member(std::string_view& key);
    // After the top-level value: only whitespace may follow.
    bool finish();

    ParseError error() const;
    // The byte offset of the cursor (after peek(): of the next value).
    std::size_t offset() const { return idx(p_); }

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    bool first_ = false;  // the innermost open container has yielded nothing yet
    const char* error_desc_ = nullptr;
    std::size_t error_count_ = 0;
    std::string scratch_;  // a string with escapes, unescaped

    // Record a fault and give false: fail_here when the byte at p_ detected it (counted
    // inclusively), fail_before when the byte before p_ did (already consumed),
    // fail_eof at the end of the text; fail_count with the bytes counted for its line
    // and column.
    bool fail_here(const char* desc) { return fail_count(desc, idx(p_) + 1); }
    bool fail_before(const char* desc) { return fail_count(desc, idx(p_)); }
    bool fail_eof(const char* desc) { return fail_count(desc, idx(end_)); }
    bool fail_count(const char* desc, std::size_t n) {
        error_desc_ = desc;
        error_count_ = n;
        return false;
    }
    std::size_t idx(const char* q) const { return static_cast<std::size_t>(q - begin_); }
    // Past whitespace; most calls find none, and return at once.
    void skip_ws() {
        if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
        skip_ws_run();
    }
    void skip_ws_run();
    bool enter(char bracket, const char* eof_desc);
    Step separator(char close, const char* eof_desc, const char* expected_close);
    bool parse_ident(const char* word);
    // The number and string literals at the cursor, in json/literals.cpp: the part of
    // the reader where the bytes themselves are looked at.
    struct NumberText;
    bool parse_number(Value& out);
    bool parse_number_slow(Value& out);
    bool number_integer_part(NumberText& t);
    bool number_fraction_part(NumberText& t);
    bool number_exponent_part(NumberText& t);
    bool number_value(const NumberText& t, const char* start, Value& out);
    bool parse_string(std::string_view& out);
    bool parse_string_slow(std::string_view& out);
    bool parse_unicode_escape();
    bool read_hex4(std::uint32_t& n);
};

// Calls on_member(key) for each member of the object at the cursor (peek() gave
// '{'); on_member must read the member's value (before using the reader again, it may
// use the key) and give false when that failed.
template <class OnMember>
bool for_each_member(Reader& r, OnMember on_member) {
    if (!r.enter_object()) return false;
    std::string_view key;
    Step step;
    while ((step = r.next_member(key)) == Step::Item)
        if (!on_member(key)) return false;
    return step == Step::End;
}

}  // namespace qs::json
