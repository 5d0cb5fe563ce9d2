// A small JSON reader: one document read value by value (Reader), or into a generic
// value (parse).
//
// Numbers keep their JSON kind: non-negative integers that fit 64 bits are UInt,
// negative ones that fit are Int, everything else (fraction, exponent, "-0", too
// large) is Float, the double nearest to the literal. Objects keep one member per key
// (the last occurrence wins), sorted by key for lookup. Failures carry one of the fixed
// descriptions and the line and column of the byte that detected the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/check.h"

namespace qs::json {

struct Value;
struct Member;

using Array = std::vector<Value>;

struct Object {
    std::vector<Member> members;  // sorted by key, keys unique

    // Member value by exact key, or nullptr.
    const Value* find(std::string_view key) const;
    std::size_t size() const;
};

enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

struct Value {
    // Alternatives in the order of Kind.
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
                 Object>
        data;

    Kind kind() const { return static_cast<Kind>(data.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_number() const {
        Kind k = kind();
        return k == Kind::UInt || k == Kind::Int || k == Kind::Float;
    }
    bool is_integer() const { return kind() == Kind::UInt || kind() == Kind::Int; }

    const bool* as_bool() const { return std::get_if<bool>(&data); }
    const std::uint64_t* as_uint() const { return std::get_if<std::uint64_t>(&data); }
    const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&data); }
    const double* as_float() const { return std::get_if<double>(&data); }
    const std::string* as_string() const { return std::get_if<std::string>(&data); }
    const Array* as_array() const { return std::get_if<Array>(&data); }
    const Object* as_object() const { return std::get_if<Object>(&data); }

    // Any number as a double (integers converted); nothing for other kinds.
    std::optional<double> number() const;
    // An integer that fits a signed 64-bit value; nothing for floats and other kinds.
    std::optional<std::int64_t> int64() const;

    // Member lookup on an object; nullptr when this is not an object or has no such key.
    const Value* find(std::string_view key) const;
};

struct Member {
    std::string key;
    Value value;
};

// Defined here, where Member is complete (some compilers need it for vector::size).
inline std::size_t Object::size() const { return members.size(); }

struct ParseError {
    const char* description = "";
    std::size_t line = 1;
    std::size_t column = 0;

    // "{description} at line {line} column {column}"
    std::string message() const;
};

// Nesting depth accepted: this many arrays/objects open at once.
inline constexpr int MAX_DEPTH = 127;

Result<Value, ParseError> parse(std::string_view text);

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

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    bool first_ = false;  // the innermost open container has yielded nothing yet
    const char* error_desc_ = nullptr;
    std::size_t error_count_ = 0;
    std::string scratch_;  // a string with escapes, unescaped

    bool fail_here(const char* desc);
    bool fail_before(const char* desc);
    bool fail_eof(const char* desc);
    bool fail_count(const char* desc, std::size_t n);
    std::size_t idx(const char* q) const { return static_cast<std::size_t>(q - begin_); }
    void skip_ws();
    bool enter(char bracket, const char* eof_desc);
    Step separator(char close, const char* eof_desc, const char* expected_close);
    bool parse_ident(const char* word);
    bool parse_number(Value& out);
    bool read_hex4(std::uint32_t& n);
    bool parse_unicode_escape(std::string& out);
    bool parse_string(std::string_view& out);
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

// The compact JSON text of a float: shortest round-trip digits, always with a
// fraction or an exponent ("26.0", "0.001", "1e16", "1.5e-7", "-0.0").
std::string float_json_text(double value);

}  // namespace qs::json
