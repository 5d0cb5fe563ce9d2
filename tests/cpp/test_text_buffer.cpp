// The output buffer: appends, empty appends, giving back room.
#include "text/text_buffer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qs {
namespace {

TEST(TextBuffer, AppendingAnEmptyBufferIsANoOp) {
    TextBuffer empty, out;
    out.append(empty.data(), empty.size());
    out.append(std::string_view());
    EXPECT_TRUE(out.empty());
    out.append("ab", 2);
    out.append(empty.data(), empty.size());
    EXPECT_EQ(out.view(), "ab");
}

TEST(TextBuffer, ShrinkToFitKeepsTheText) {
    TextBuffer b;
    b.reserve(1000);
    b.append("abc", 3);
    b.shrink_to_fit();
    EXPECT_EQ(b.view(), "abc");
    EXPECT_EQ(b.capacity(), 3u);
    b.append("d", 1);  // grows again from the fitted size
    EXPECT_EQ(b.view(), "abcd");
    TextBuffer empty;
    empty.reserve(64);
    empty.shrink_to_fit();
    EXPECT_EQ(empty.capacity(), 0u);
}

}  // namespace
}  // namespace qs
