/*
 * Checks the scalar readers read_int, read_float, read_text and read_truth directly on parsed
 * qs::json values, including null pointers and non-scalar values.
 */
#include "score_json/values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using qs::json::Value;

// A parse failure is recorded and an empty Value returned, so the remaining cases still run.
Value json(const std::string& text) {
    auto r = qs::json::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? std::move(r).value() : Value{};
}

constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

TEST(ChartJsonValues, IntegerRule) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"7", 7},       {"-7", -7},          {"2.5", 3},           {"-2.5", -3},        {"\"479.5\"", 480},
        {"\"1e3\"", 1000}, {"\" 1\"", std::nullopt}, {"\"x\"", std::nullopt}, {"\"nan\"", 0},
        {"18446744073709551615", MAX}, {"1e300", MAX}, {"-1e300", MIN}, {"\"-inf\"", MIN},
        {"null", std::nullopt}, {"true", std::nullopt}, {"[1]", std::nullopt}, {"{}", std::nullopt},
    };
    // Halves round away from zero, and numeric strings with exponents count, but a leading space
    // does not. Out-of-range values clamp to MAX or MIN, and "nan" gives 0. null, booleans and
    // containers give nothing.
    for (const auto& c : cases) {
        Value v = json(c.text);
        EXPECT_EQ(qs::chart_json::read_int(&v), c.value) << c.text;
    }
    EXPECT_EQ(qs::chart_json::read_int(nullptr), std::nullopt);
    // A missing member reads as nothing, and read_int_or replaces that with its fallback.
    EXPECT_EQ(qs::chart_json::read_int_or(nullptr, -1), -1);
}

TEST(ChartJsonValues, FloatTextAndTruthRules) {
    struct Case {
        const char* text;
        std::optional<double> number;
        std::optional<std::string> text_value;
        bool truth;
    } cases[] = {
        {"26.0", 26.0, "26.0", true},
        {"0", 0.0, "0", false},
        {"-3", -3.0, "-3", true},
        {"\"2\"", 2.0, "2", true},
        {"\"x\"", std::nullopt, "x", true},
        {"\"\"", std::nullopt, "", false},
        {"\"False\"", std::nullopt, "False", false},
        {"\"false\"", std::nullopt, "false", false},
        {"\"0\"", 0.0, "0", false},
        {"true", std::nullopt, "true", true},
        {"false", std::nullopt, "false", false},
        {"2.5e-7", 2.5e-7, "2.5e-7", true},
        {"null", std::nullopt, std::nullopt, false},
        {"[]", std::nullopt, std::nullopt, false},
    };
    // Strings give a number only when wholly numeric. read_text keeps a number's written form and
    // spells booleans as words. Truth is false for 0, "0", empty text, "False", "false", false,
    // null and arrays.
    for (const auto& c : cases) {
        Value v = json(c.text);
        EXPECT_EQ(qs::chart_json::read_float(&v), c.number) << c.text;
        EXPECT_EQ(qs::chart_json::read_text(&v), c.text_value) << c.text;
        EXPECT_EQ(qs::chart_json::read_truth(&v), c.truth) << c.text;
    }
}

}  // namespace
