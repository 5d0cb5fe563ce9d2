#include "json/literals.h"

#include <gtest/gtest.h>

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

// A literal read on its own: where it ends (or the bytes its fault counts) and why.
TEST(JsonLiterals, EndsAndFaultPositions) {
    struct Case {
        const char* text;
        bool is_string;
        std::size_t stop;  // bytes consumed when read, bytes counted for the fault otherwise
        const char* fault;
    } cases[] = {
        {"12,", false, 2, nullptr},
        {"-0.5e3]", false, 6, nullptr},
        {"-", false, 1, "EOF while parsing a value"},
        {"01", false, 2, "invalid number"},
        {"1.x", false, 3, "invalid number"},
        {"1e+", false, 3, "EOF while parsing a value"},
        {"-a", false, 2, "invalid number"},
        {"1e99999999999", false, 12, "number out of range"},
        {"1e400", false, 5, "number out of range"},
        {"\"ab\" x", true, 4, nullptr},
        {"\"a\\u0041\"", true, 9, nullptr},
        {"\"ab", true, 3, "EOF while parsing a string"},
        {"\"a\\q\"", true, 4, "invalid escape"},
        {"\"\\ud800x\"", true, 8, "unexpected end of hex escape"},
        {"\"\\udc00\"", true, 7, "lone leading surrogate in hex escape"},
        {"\"a\tb\"", true, 3, "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\"\xC3(\"", true, 4, "invalid unicode code point"},
    };
    for (const auto& c : cases) {
        const std::string_view text = c.text;
        const char* p = text.data();
        qs::json::LiteralFault fault;
        bool ok;
        if (c.is_string) {
            std::string scratch;
            std::string_view out;
            ok = qs::json::read_string(p, text.data() + text.size(), scratch, out, fault);
        } else {
            Value out;
            ok = qs::json::read_number(p, text.data() + text.size(), out, fault);
        }
        EXPECT_EQ(ok, c.fault == nullptr) << c.text;
        if (ok) {
            EXPECT_EQ(static_cast<std::size_t>(p - text.data()), c.stop) << c.text;
        } else {
            EXPECT_STREQ(fault.description, c.fault) << c.text;
            EXPECT_EQ(static_cast<std::size_t>(fault.counted_end - text.data()), c.stop) << c.text;
        }
    }
}

TEST(JsonLiterals, EscapedStringsUseTheScratchCopy) {
    const std::string_view text = "\"x\\n\\u00e9\\ud83d\\ude00\"";
    const char* p = text.data();
    std::string scratch;
    std::string_view out;
    qs::json::LiteralFault fault;
    ASSERT_TRUE(qs::json::read_string(p, text.data() + text.size(), scratch, out, fault));
    EXPECT_EQ(out, "x\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(out.data(), scratch.data());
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
