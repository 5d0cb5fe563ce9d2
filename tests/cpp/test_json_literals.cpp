#include "json/literals.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
