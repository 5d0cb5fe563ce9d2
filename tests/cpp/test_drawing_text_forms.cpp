// Text forms: escaping, number forms, the style sheet and gradients.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing/text_forms.h"

namespace qs {
namespace {

// Each of the five characters &, <, >, " and ' is checked in one string: ' stays as it is. An
// existing entity is escaped again ("&lt;" becomes "&amp;lt;"), so input is never taken as already
// escaped.
TEST(EscapeXml, EntitiesInOrderAndNothingElse) {
    EXPECT_EQ(escape_xml("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
    EXPECT_EQ(escape_xml("&lt;"), "&amp;lt;");
    EXPECT_EQ(escape_xml(""), "");
    // Tab, newline, carriage return, DEL and a three-byte UTF-8 sequence all pass through byte for
    // byte, so only markup characters and forbidden controls are rewritten.
    EXPECT_EQ(escape_xml("\t\n\r \x7f \xe3\x81\x82"), "\t\n\r \x7f \xe3\x81\x82");
}

TEST(EscapeXml, ControlsXmlForbidsBecomeReplacementCharacters) {
    for (int c = 0; c < 0x20; ++c) {
        const std::string in = std::string("a") + static_cast<char>(c) + "b";
        const bool allowed = c == '\t' || c == '\n' || c == '\r';
        // Each control below 0x20 other than tab, newline and CR becomes the three UTF-8 bytes of
        // U+FFFD. The streamed code is the failure message, since a raw control byte would not
        // show in the output.
        EXPECT_EQ(escape_xml(in), allowed ? in : std::string("a\xEF\xBF\xBD" "b")) << c;
    }
}

// Runs append_style_text into a fresh buffer, so each case sees only its own output.
std::string style_text(std::string_view css) {
    TextBuffer out;
    append_style_text(out, css);
    return std::string(out.view());
}

// A sheet with no markup characters is copied as is, even with a ">" in a comment. One holding "<"
// or "&" is wrapped in a single CDATA section. Forbidden controls are replaced in both forms:
// "a\x01b" gets no CDATA because it has no markup.
TEST(StyleText, PlainSheetsAsTheyAreMarkupInCdata) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {".a { fill: red; } /* > */", ".a { fill: red; } /* > */"},
        {".a::after { content: \"</style><script>\"; }",
         "<![CDATA[.a::after { content: \"</style><script>\"; }]]>"},
        {"/* a & b */", "<![CDATA[/* a & b */]]>"},
        // A "]]>" of the text is split across two sections, alone or beside markup.
        {"/* ]]> */", "<![CDATA[/* ]]]]><![CDATA[> */]]>"},
        {"<]]>]]>", "<![CDATA[<]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"a\x01" "b", "a\xEF\xBF\xBD" "b"},
        {"<\x1f", "<![CDATA[<\xEF\xBF\xBD]]>"},
    };
    // The CSS is streamed with a failure so the case that broke is named.
    for (const auto& [css, want] : cases) EXPECT_EQ(style_text(css), want) << css;
}

// Type, subtype, "+", ";" and "=" survive. Quotes, angle brackets, "&", space, "%", ")" and "'"
// become uppercase %XX escapes, so "%" itself is escaped too.
TEST(MediaType, TokensKeptEverythingElsePercentEncoded) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"image/png", "image/png"},
        {"font/woff2", "font/woff2"},
        {"image/svg+xml;charset=utf-8", "image/svg+xml;charset=utf-8"},
        {"a\"b<c>&d e%", "a%22b%3Cc%3E%26d%20e%25"},
        {"x)y'", "x%29y%27"},
    };
    for (const auto& [type, want] : cases) {
        TextBuffer out;
        append_media_type(out, type);
        EXPECT_EQ(out.view(), want) << type;
    }
}

TEST(FormatNumber, SixSignificantDigits) {
    const std::pair<double, const char*> cases[] = {
        {118, "118"},
        {-3, "-3"},
        {9.142857142857142, "9.14286"},
        {0.5, "0.5"},
        {141600, "141600"},
        {1234567, "1.23457e+06"},
        {0.00001234, "1.234e-05"},
        {0.0001, "0.0001"},
        {100, "100"},
        {999999.7, "1000000"},
        {0.000099999, "9.9999e-05"},
        {-0.0, "0"},
        {0.0, "0"},
        {150, "150"},
        {1.5, "1.5"},
        {-37200, "-37200"},
        {2.5e-300, "2.5e-300"},
        {1e300, "1e+300"},
        {-1234567, "-1.23457e+06"},
        {0.125, "0.125"},
        {1.0, "1"},
        {999999.0, "999999"},
        {1e6, "1e+06"},
        {-999999.0, "-999999"},
        {0.999999, "0.999999"},
    };
    for (const auto& [x, want] : cases) EXPECT_EQ(format_number(x), want) << x;
    // append_number adds to what the string already holds rather than replacing it.
    std::string out = "x=";
    append_number(out, 2.25);
    EXPECT_EQ(out, "x=2.25");
}

// 0.49999999999999994, the largest double below one half, must give 0. Values outside the int64
// range saturate to INT64_MAX or INT64_MIN, and NaN gives 0.
TEST(RoundEven, TiesGoToEven) {
    const std::pair<double, std::int64_t> cases[] = {
        {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {12.5, 12}, {13.5, 14}, {0.49999999999999994, 0},
        {2.6, 3}, {-2.6, -3}, {1e300, INT64_MAX}, {-1e300, INT64_MIN},
    };
    for (const auto& [x, want] : cases) EXPECT_EQ(round_even(x), want) << x;
    EXPECT_EQ(round_even(std::numeric_limits<double>::quiet_NaN()), 0);
    // The inline form against the general one: ties and near-ties of both signs, all scales.
    std::mt19937_64 rng(7);
    for (int k = 0; k < 200000; ++k) {
        // The scale runs from 2^-4 to 2^65, so draws cover fractions below one up to values past
        // the int64 range.
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 70) - 4);
        // The top 53 random bits become a fraction in [0, 1) that uses the whole mantissa.
        double x = std::ldexp(static_cast<double>(rng() >> 11), -53) * scale;
        // Every third draw is forced onto a .5 tie, and every second is negated, so negative ties
        // come up every sixth draw.
        if (k % 3 == 0) x = std::floor(x) + 0.5;
        if (k % 2 == 0) x = -x;
        // ASSERT stops at the first disagreement instead of reporting thousands.
        ASSERT_EQ(round_even(x), round_even_slow(x)) << x;
    }
}

// append_plain writes shortest round-trip digits without an exponent (1e21 in full) and, unlike
// format_number, keeps the sign of -0. append_two_decimals sends the exact ties 0.125 and 0.375 to
// the even digit, giving 0.12 and 0.38.
TEST(NumberForms, IntegerPlainAndTwoDecimals) {
    std::string s;
    append_int(s, -42);
    s += '|';
    append_int(s, INT64_MIN);
    s += '|';
    for (double x : {32.0, 4.5, 1.0 / 3.0, 1e21, -0.0, 0.1}) {
        append_plain(s, x);
        s += '|';
    }
    for (double x : {5.0, 12.345, 0.125, 0.375, -0.005, 1234.5678}) {
        append_two_decimals(s, x);
        s += '|';
    }
    EXPECT_EQ(s,
              "-42|-9223372036854775808|32|4.5|0.3333333333333333|1000000000000000000000|-0|0.1|"
              "5.00|12.35|0.12|0.38|-0.01|1234.57|");
}

// Every digit count and sign, through both buffers and through put's one-check path.
TEST(NumberForms, IntegersAgreeWithTheLibrary) {
    // The extremes and the values around zero, where negating or taking digits of INT64_MIN could
    // overflow.
    std::vector<std::int64_t> values = {INT64_MIN, INT64_MIN + 1, INT64_MAX, 0, -1};
    // p runs over powers of ten from 1 to 1e17. With p-1, p, p+1 and 3p+7 of both signs this
    // covers every length from 1 to 18 digits, and the extremes give 19.
    for (std::int64_t p = 1; p <= INT64_MAX / 10; p *= 10) {
        for (std::int64_t v : {p - 1, p, p + 1, 3 * p + 7}) values.insert(values.end(), {v, -v});
    }
    for (std::int64_t v : values) {
        char want[24];
        // std::to_chars is the reference text for each value.
        const std::string expected(want, std::to_chars(want, want + sizeof want, v).ptr);
        std::string s;
        append_int(s, v);
        TextBuffer b;
        // A remainder below 1e6 in magnitude is exact as a double, so Rounded must write the same
        // integer that to_chars gives for v % 1000000.
        put(b, "<", Int{v}, '>', std::string_view("|"), Rounded{static_cast<double>(v % 1000000)});
        char r[24];
        const std::string rounded(r, std::to_chars(r, r + sizeof r, v % 1000000).ptr);
        EXPECT_EQ(s, expected);
        EXPECT_EQ(b.view(), "<" + expected + ">|" + rounded);
    }
}

// Empty strings in the input still get separators on both sides, as "a, , c" shows.
TEST(Join, SeparatorBetweenNeighboursOnly) {
    EXPECT_EQ(join(std::vector<std::string>{}, ", "), "");
    EXPECT_EQ(join(std::vector<std::string>{"a"}, ", "), "a");
    EXPECT_EQ(join(std::vector<std::string>{"a", "", "c"}, ", "), "a, , c");
}

// The style sheet rebuilt from its rule table; the hash was computed independently.
std::string style_sheet_from_table() {
    // One font stack shared by the lyric, title and subtitle rules.
    const std::string fonts =
        "font-family: \"\u30d2\u30e9\u30ae\u30ce\u89d2\u30b4 Pro W3\", \"Hiragino Kaku Gothic Pro\", Osaka, "
        "\u30e1\u30a4\u30ea\u30aa, Meiryo, \"\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af\", \"MS PGothic\", "
        "\"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af\" , \"MS Gothic\", \"Noto Sans CJK JP\", TakaoPGothic, sans-serif;";
    struct Rule {
        const char* selector;
        std::vector<std::string> lines;
    };
    // Order matters: the sheet is compared byte for byte with these rules, laid out in this order.
    const std::vector<Rule> rules = {
        {".bar-line", {"stroke: #e2e2e2;", "stroke-width: 4;"}},
        {".bar-count-flag", {"stroke: #ffffff;", "stroke-width: 4;"}},
        {".bar-count-text", {"font-size: 12px;", "font-weight: 900;", "font-family: Avenir;", "fill: #ffffff;", "text-anchor: start;"}},
        {".beat-line", {"stroke: #e2e2e2;", "stroke-width: 1;"}},
        {".lane-line", {"stroke: #e2e2e2;", "stroke-width: 1;"}},
        {".event-flag", {"stroke: #fee300;", "stroke-width: 4;"}},
        {".event-text", {"font-size: 12px;", "font-weight: 900;", "font-family: Avenir;", "fill: #fee300;", "text-anchor: start;"}},
        {".speed-line", {"stroke: #ff33ff;", "stroke-width: 1;"}},
        {".speed-text", {"font-size: 12px;", "font-family: Avenir;", "fill: #ff33ff;", "text-anchor: end;"}},
        {".lyric-text", {"font-size: 12px;", fonts, "fill: #ffffff;", "text-anchor: start;"}},
        {".slide", {"fill: #c9fce2cc"}},
        {".slide-critical", {"fill: #fcf1c3cc"}},
        {".decoration", {"fill: url(#decoration-gradient);"}},
        {"#decoration-gradient", {"--color-start: #c9fce299;", "--color-stop: #c9fce233;"}},
        {".decoration-critical", {"fill: url(#decoration-critical-gradient);"}},
        {"#decoration-critical-gradient", {"--color-start: #fcf1c399;", "--color-stop: #fcf1c333;"}},
        {".tick-text", {"font-size: 12px;", "font-family: Avenir;", "fill: #e2e2e2;", "text-anchor: end;"}},
        {".tick-line", {"stroke: #e2e2e2;", "stroke-width: 1;"}},
        {".meta-line", {"stroke: #e2e2e2;", "stroke-width: 2;"}},
        {".title", {"font-size: 96px;", "font-weight: 900;", fonts, "fill: #ffffff;", "text-anchor: start;"}},
        {".subtitle", {"font-size: 48px;", "font-weight: 700;", fonts, "fill: #ffffff;", "text-anchor: start;"}},
        {".lane", {"fill: #CFD8DC;"}},
        {".background", {"fill: #FFFFFF;"}},
        {".meta", {"fill: #FFFFFF;"}},
        {nullptr, {}},
        {".skill-duration", {"fill: #78909C;"}},
        {".skill-perfect", {"fill: #90A4AE;"}},
        {".skill-great", {"fill: #B0BEC5;"}},
        {".skill-score", {"font-size: 38px;", "/*font-weight: 900;*/", "font-family: Osaka;", "fill: black;", "text-anchor: start;", "/*text-shadow: black 0.1em 0.1em 0.2em;*/"}},
        {".fever-duration", {"fill: #ECEFF1;"}},
    };
    std::vector<std::string> parts;
    for (const Rule& r : rules) {
        if (r.selector == nullptr) {
            parts.push_back("/* skill */");
            continue;
        }
        // Each declaration is indented four spaces on its own line. The closing brace has no
        // newline after it, so the sheet ends in "}".
        std::string p = std::string(r.selector) + " {\n";
        for (const std::string& l : r.lines) p += "    " + l + "\n";
        parts.push_back(p + "}");
    }
    // Rules are separated by one blank line.
    return join(parts, "\n\n");
}

// The 64-bit FNV-1a hash: xor each byte into the state, then multiply.
std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Size and hash fix the exact bytes on their own terms. The start and end checks give a readable
// failure when the table comparison fails.
TEST(StyleSheet, MatchesItsRuleTable) {
    EXPECT_EQ(DEFAULT_STYLE_SHEET.size(), 2712u);
    EXPECT_EQ(fnv1a(DEFAULT_STYLE_SHEET), 0x82b694229a13cffaull);
    EXPECT_EQ(std::string(DEFAULT_STYLE_SHEET), style_sheet_from_table());
    EXPECT_TRUE(DEFAULT_STYLE_SHEET.starts_with(".bar-line {\n    stroke: #e2e2e2;\n"));
    EXPECT_TRUE(DEFAULT_STYLE_SHEET.ends_with("    fill: #ECEFF1;\n}"));
}

// Both gradients run from bottom (y1=1) to top (y2=0) with the same two stops. Their colors come
// from the custom properties that the style sheet sets on each gradient's id.
TEST(Gradients, TwoLinearGradients) {
    const std::string stops =
        "<stop offset=\"0\" stop-color=\"var(--color-start)\"/><stop offset=\"1\" "
        "stop-color=\"var(--color-stop)\"/></linearGradient>";
    EXPECT_EQ(std::string(GRADIENT_DEFINITIONS),
              "<linearGradient id=\"decoration-gradient\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">" + stops +
                  "<linearGradient id=\"decoration-critical-gradient\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">" + stops);
}

// An empty, never-grown buffer has no storage: appending it must not hand memcpy a null source.
}  // namespace
}  // namespace qs

namespace qs {
namespace {

// Seconds are truncated, not rounded: 125.9 gives "2:05". Negative input and NaN give "0:00", and
// 3725 s is 1 h 2 min 5 s. 1e300 prints as exactly 1e12 seconds (277777777 h, 46 min, 40 s), so
// large inputs are capped.
TEST(ClockText, MinutesAndSecondsHoursFromAnHourOn) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0:00"},     {9.99, "0:09"},       {60.0, "1:00"}, {125.9, "2:05"},
        {3725, "1:02:05"}, {-1.0, "0:00"},       {NAN, "0:00"},  {1e300, "277777777:46:40"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(clock_text(seconds), text) << seconds;
}

}  // namespace
}  // namespace qs
