/*
 * Tests the streaming Reader on its own. for_each_member hands each key to a callback that
 * consumes that member's value with skip() or value(), and arrays are walked with enter_array()
 * and next_item(). A syntax fault stops the walk, and finish() then requires nothing but white
 * space after the value.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qs::json::Reader;
using qs::json::Step;

// A reader that keeps some members and skips the rest sees the document in order and
// fails where the whole document would.
TEST(JsonReader, MembersInDocumentOrderWithSkips) {
    Reader r("{\"a\":1,\"skip\":{\"x\":[1,{\"y\":\"\\u0041\"}]},\"b\":[true,null],\"a\":\"z\"}");
    ASSERT_EQ(r.peek(), '{');
    std::vector<std::string> seen;
    // The duplicate key a is reported both times, in document order, and only the string value z
    // adds "=z".
    ASSERT_TRUE(qs::json::for_each_member(r, [&](std::string_view key) {
        seen.emplace_back(key);
        if (key == "skip") return r.skip();
        qs::json::Value v;
        if (!r.value(v)) return false;
        seen.back() += v.as_string() ? "=" + *v.as_string() : "";
        return true;
    }));
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "skip", "b", "a=z"}));
}

TEST(JsonReader, FailuresStopTheWalk) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\"a\":[1,]}", "trailing comma at line 1 column 9"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1}\n x", "trailing characters at line 2 column 2"},
        {"{1:2}", "key must be a string at line 1 column 2"},
    };
    for (const auto& c : cases) {
        Reader r(c.text);
        const bool ok = qs::json::for_each_member(r, [&](std::string_view) { return r.skip(); }) && r.finish();
        ASSERT_FALSE(ok) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
}

TEST(JsonReader, ArraysItemByItem) {
    Reader r(" [ 1 , [ ] , \"s\" ] ");
    ASSERT_EQ(r.peek(), '[');
    ASSERT_TRUE(r.enter_array());
    int items = 0;
    Step step;
    // next_item() gives Item before each element, which must be consumed, here by skip(), and
    // gives End at the closing bracket.
    while ((step = r.next_item()) == Step::Item) {
        ++items;
        ASSERT_TRUE(r.skip());
    }
    EXPECT_EQ(step, Step::End);
    EXPECT_EQ(items, 3);
    EXPECT_TRUE(r.finish());
}

}  // namespace
