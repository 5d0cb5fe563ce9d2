#include "json/literals.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "json/json.h"

namespace {

using qs::json::Kind;
using qs::json::Value;

Value parse_ok(const std::string& text) {
    auto r = qs::json::parse(text);
    EXPECT_TRUE(r.ok()) << text << " -> " << (r.ok() ? "" : r.error().message());
    return r.ok() ? std::move(r).value() : Value{};
}

// A literal read on its own: what follows it, or the fault and the bytes it counts
// (its column on line 1).
TEST(JsonLiterals, EndsAndFaultPositions) {
    struct Case {
        const char* text;
        char next;          // after a literal that reads
        const char* fault;  // else
        std::size_t column;
    } cases[] = {
        {"12,", ',', nullptr, 0},
        {"-0.5e3]", ']', nullptr, 0},
        {"\"ab\" x", 'x', nullptr, 0},
        {"\"a\\u0041\"", '\0', nullptr, 0},
        {"-", 0, "EOF while parsing a value", 1},
        {"01", 0, "invalid number", 2},
        {"1.x", 0, "invalid number", 3},
        {"1e+", 0, "EOF while parsing a value", 3},
        {"-a", 0, "invalid number", 2},
        {"1e99999999999", 0, "number out of range", 12},
        {"1e400", 0, "number out of range", 5},
        {"\"ab", 0, "EOF while parsing a string", 3},
        {"\"a\\q\"", 0, "invalid escape", 4},
        {"\"\\ud800x\"", 0, "unexpected end of hex escape", 8},
        {"\"\\udc00\"", 0, "lone leading surrogate in hex escape", 7},
        {"\"a\tb\"", 0, "control character (\\u0000-\\u001F) found while parsing a string", 3},
        {"\"\xC3(\"", 0, "invalid unicode code point", 4},
    };
    for (const auto& c : cases) {
        qs::json::Reader r(c.text);
        Value v;
        const bool ok = r.value(v);
        EXPECT_EQ(ok, c.fault == nullptr) << c.text;
        if (ok) {
            EXPECT_EQ(r.peek(), c.next) << c.text;
        } else {
            EXPECT_STREQ(r.error().description, c.fault) << c.text;
            EXPECT_EQ(r.error().line, 1u) << c.text;
            EXPECT_EQ(r.error().column, c.column) << c.text;
        }
    }
}

TEST(JsonLiterals, EscapesAndSurrogatePairs) {
    EXPECT_EQ(*parse_ok("\"x\\n\\u00e9\\ud83d\\ude00\\/\"").as_string(), "x\n\xC3\xA9\xF0\x9F\x98\x80/");
    EXPECT_EQ(parse_ok("-9223372036854775808").kind(), Kind::Int);
    EXPECT_EQ(parse_ok("-9223372036854775809").kind(), Kind::Float);
    EXPECT_EQ(parse_ok("18446744073709551616").kind(), Kind::Float);
    EXPECT_TRUE(std::signbit(*parse_ok("-0").as_float()));
    EXPECT_EQ(*parse_ok("1e-99999999999").as_float(), 0.0);
}

TEST(JsonParse, FloatsAreCorrectlyRounded) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0.1", 0.1},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623158e308", 1.7976931348623157e308},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"9007199254740993", 9007199254740993.0},  // fits u64: read as an integer below
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.30000000000000004441", 0.30000000000000004},
        {"1E2", 100.0},
        {"1e+2", 100.0},
        {"-2.5E-3", -0.0025},
        {"0.000001e6", 1.0},
    };
    for (const auto& c : cases) {
        Value v = parse_ok(c.text);
        ASSERT_TRUE(v.number().has_value()) << c.text;
        EXPECT_EQ(*v.number(), c.value) << c.text;
    }
    EXPECT_EQ(parse_ok("9007199254740993").kind(), Kind::UInt);
    EXPECT_EQ(*parse_ok("9007199254740993").as_uint(), 9007199254740993ull);
}

// Strings long enough to be scanned eight bytes at a time: a byte that ends the plain
// run, needs the full reader or is a fault is found at every place in a word.
TEST(JsonLiterals, StringBytesAtEveryPlaceOfAWord) {
    struct Case {
        std::string_view bytes;  // put at place i of "aaaa...", then '"' and padding
        const char* fault;       // at the first of `bytes`; else the string reads
        std::string_view read;   // what `bytes` read as
    } cases[] = {
        {"\t", "control character (\\u0000-\\u001F) found while parsing a string", ""},
        {std::string_view("\0", 1), "control character (\\u0000-\\u001F) found while parsing a string", ""},
        {"\x1F", "control character (\\u0000-\\u001F) found while parsing a string", ""},
        {"\x7F", nullptr, "\x7F"},
        {" !#[]~", nullptr, " !#[]~"},
        {"\xC3\xA9", nullptr, "\xC3\xA9"},
        {"\\n", nullptr, "\n"},
        {"\\\"", nullptr, "\""},
        {"\\u00e9", nullptr, "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < 17; ++i) {
            const std::string body = std::string(i, 'a') + std::string(c.bytes) + std::string(9, 'b');
            const std::string text = "\"" + body + "\"" + std::string(12, ' ') + "1";
            qs::json::Reader r(text);
            Value v;
            const bool ok = r.value(v);
            EXPECT_EQ(ok, c.fault == nullptr) << i << " " << text;
            if (ok) {
                EXPECT_EQ(*v.as_string(), std::string(i, 'a') + std::string(c.read) + std::string(9, 'b')) << i;
                EXPECT_EQ(r.peek(), '1') << i;
            } else {
                EXPECT_STREQ(r.error().description, c.fault) << i;
                EXPECT_EQ(r.error().column, i + 2) << i;
            }
        }
    }
    // A byte that is not UTF-8, at the end of a word or the start of the next.
    for (std::size_t i = 0; i < 17; ++i) {
        const std::string text = "\"" + std::string(i, 'a') + "\xC3(" + std::string(9, 'b') + "\"        ";
        qs::json::Reader r(text);
        Value v;
        EXPECT_FALSE(r.value(v)) << i;
        EXPECT_STREQ(r.error().description, "invalid unicode code point") << i;
    }
}

// Integers read directly (up to 18 digits) and the literals next to them that are not
// such integers.
TEST(JsonLiterals, IntegersAroundTheDirectReading) {
    struct Case {
        const char* text;
        Kind kind;
        const char* fault;  // else reads, followed by ','
    } cases[] = {
        {"0,", Kind::UInt, nullptr},
        {"7,", Kind::UInt, nullptr},
        {"-1,", Kind::Int, nullptr},
        {"-0,", Kind::Float, nullptr},
        {"00,", Kind::Null, "invalid number"},
        {"-01,", Kind::Null, "invalid number"},
        {"999999999999999999,", Kind::UInt, nullptr},     // 18 digits
        {"-999999999999999999,", Kind::Int, nullptr},
        {"9999999999999999999,", Kind::UInt, nullptr},    // 19
        {"18446744073709551615,", Kind::UInt, nullptr},   // 20: the largest
        {"18446744073709551616,", Kind::Float, nullptr},
        {"-9223372036854775808,", Kind::Int, nullptr},
        {"1.0,", Kind::Float, nullptr},
        {"12e1,", Kind::Float, nullptr},
        {"12E-1,", Kind::Float, nullptr},
        {"5.,", Kind::Null, "invalid number"},
    };
    for (const auto& c : cases) {
        qs::json::Reader r(c.text);
        Value v;
        const bool ok = r.value(v);
        EXPECT_EQ(ok, c.fault == nullptr) << c.text;
        if (!ok) {
            EXPECT_STREQ(r.error().description, c.fault) << c.text;
            continue;
        }
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        EXPECT_EQ(r.peek(), ',') << c.text;
        // The value is the literal's, whichever way it was read.
        const std::string_view digits(c.text, std::string_view(c.text).find(','));
        if (c.kind == Kind::UInt) {
            std::uint64_t expected = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), expected);
            EXPECT_EQ(*v.as_uint(), expected) << c.text;
        } else if (c.kind == Kind::Int) {
            std::int64_t expected = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), expected);
            EXPECT_EQ(*v.as_int(), expected) << c.text;
        }
    }
}

// Short decimals are read with one exact operation: the same double as the correctly
// rounded conversion, for many of them (significands up to 17 digits, powers of ten
// near and past the exact range).
TEST(JsonParse, ShortDecimalsMatchTheCorrectlyRoundedValue) {
    std::mt19937_64 random(27);
    for (int n = 0; n < 20000; ++n) {
        const int digits = 1 + static_cast<int>(random() % 17);
        std::string significand;
        for (int d = 0; d < digits; ++d) significand += static_cast<char>('0' + random() % 10);
        const std::size_t point = random() % (significand.size() + 1);
        std::string text = (random() % 4 == 0 ? "-" : "") + significand.substr(0, point) + "." +
                           significand.substr(point) + "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        if (point == 0) text.insert(text.find('.'), "0");
        if (point == significand.size()) text.insert(text.find('e'), "0");
        // Leading zeros are not JSON: strip them from the integer part.
        const std::size_t start = text[0] == '-' ? 1 : 0;
        while (text.size() > start + 1 && text[start] == '0' && text[start + 1] != '.') text.erase(start, 1);
        Value v = parse_ok(text);
        double expected = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_TRUE(v.as_float() != nullptr) << text;
        EXPECT_EQ(*v.as_float(), expected) << text;
        EXPECT_EQ(std::signbit(*v.as_float()), std::signbit(expected)) << text;
    }
}

}  // namespace
