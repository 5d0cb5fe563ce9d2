// The SUS line scanners: the kind, key and value of a line; quoted values; the ticks
// request; base-36 ids; the quotients that divide by zero.
#include <gtest/gtest.h>

#include <string_view>

#include "score/sus_lines.h"

namespace qs::sus {
namespace {

TEST(SusLines, Classify) {
    struct Case {
        std::string_view line;
        LineKind kind;
        std::string_view key, value;
    };
    const Case cases[] = {
        {"#TITLE \"x\"", LineKind::Header, "TITLE", "\"x\""},
        {"#00012: 13", LineKind::Data, "00012", "13"},
        {"#00012:13", LineKind::Data, "00012", "13"},
        {"#TIL1\xc4\x89: \"0'0:1\"", LineKind::Data, "TIL1\xc4\x89", "\"0'0:1\""},  // a word character past ASCII
        {"#TITLE", LineKind::Comment, "", ""},       // a key with nothing after it
        {"#TITLE\"x\"", LineKind::Comment, "", ""},  // no space between key and value
        {"# 00012: 13", LineKind::Comment, "", ""},
        {"00012: 13", LineKind::Comment, "", ""},
        {"", LineKind::Comment, "", ""},
    };
    for (const Case& c : cases) {
        const SusLine got = classify(c.line);
        EXPECT_EQ(got.kind, c.kind) << c.line;
        EXPECT_EQ(got.key, c.key) << c.line;
        EXPECT_EQ(got.value, c.value) << c.line;
    }
}

TEST(SusLines, ValuesAndIds) {
    EXPECT_EQ(strip_quotes("  \"a b\" "), "a b");
    EXPECT_EQ(strip_quotes("'x'"), "x");
    EXPECT_EQ(strip_quotes("\""), "\"");    // a lone quote is no pair
    EXPECT_EQ(strip_quotes("\"x'"), "\"x'");  // quotes that do not match stay
    EXPECT_EQ(ticks_request("\"ticks_per_beat 480\""), std::optional<std::string_view>("480"));
    EXPECT_EQ(ticks_request("\"ticks_per_beat480\""), std::nullopt);
    EXPECT_EQ(ticks_request("\"ticks_per_beat 48x\""), std::nullopt);
    EXPECT_EQ(two_char_id(U'0', U'1'), 1);
    EXPECT_EQ(two_char_id(U'z', U'Z'), 36 * 35 + 35);
    EXPECT_EQ(two_char_id(U'\x0109', U'1'), 1);  // not a base-36 digit: reads as 0
    EXPECT_TRUE(zero_quotient(" 120 / 0 "));
    EXPECT_FALSE(zero_quotient("120/2"));
    EXPECT_FALSE(zero_quotient("120"));
    const KeyChars key("00112");
    EXPECT_EQ(key.count, 5u);
    EXPECT_TRUE(key.measure_digits());
    EXPECT_EQ(KeyChars("0011234").count, 7u);  // longer than six
    EXPECT_EQ(count_chars("a\xc4\x89z"), 3u);
}

}  // namespace
}  // namespace qs::sus
