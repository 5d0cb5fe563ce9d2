/*
 * Tests Value objects built directly, without parsing: number() and int64() for each Kind, and
 * find() on an Object whose members are filled in by hand.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using qs::json::Kind;
using qs::json::Value;

TEST(JsonValue, NumbersAsDoubleAndInt64) {
    struct Case {
        Value value;
        Kind kind;
        std::optional<double> number;
        std::optional<std::int64_t> int64;
    } cases[] = {
        {Value{std::uint64_t{7}}, Kind::UInt, 7.0, 7},
        {Value{std::uint64_t{18446744073709551615ull}}, Kind::UInt, 18446744073709551615.0, std::nullopt},
        {Value{std::int64_t{-5}}, Kind::Int, -5.0, -5},
        {Value{2.5}, Kind::Float, 2.5, std::nullopt},
        {Value{std::string("1")}, Kind::String, std::nullopt, std::nullopt},
        {Value{true}, Kind::Bool, std::nullopt, std::nullopt},
        {Value{}, Kind::Null, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.number(), c.number);
        EXPECT_EQ(c.value.int64(), c.int64);
        // is_number() agrees with number() having a value, so only UInt, Int and Float count as
        // numbers.
        EXPECT_EQ(c.value.is_number(), c.number.has_value());
    }
}

TEST(JsonValue, FindOnSortedMembers) {
    Value obj;
    qs::json::Object o;
    // Members are pushed in sorted key order. "c" falls between b and d, the empty key sorts
    // before a, and both are absent, while find on a non-object gives nullptr.
    for (const char* k : {"a", "b", "d"}) o.members.push_back({k, Value{std::string(k)}});
    obj.data = std::move(o);
    EXPECT_EQ(*obj.find("b")->as_string(), "b");
    EXPECT_EQ(*obj.find("d")->as_string(), "d");
    EXPECT_EQ(obj.find("c"), nullptr);
    EXPECT_EQ(obj.find(""), nullptr);
    EXPECT_EQ(Value{2.5}.find("a"), nullptr);
}

}  // namespace
