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

// Given-back buffers come back empty with their room; what would pass the per-thread
// bound, or a ninth buffer, is freed instead.
TEST(TextBuffer, SpareBuffersAreReusedWithinABound) {
    TextBuffer a = take_buffer(1000);
    a.append("text", 4);
    const char* storage = a.data();
    give_buffer(std::move(a));
    EXPECT_EQ(a.capacity(), 0u);
    TextBuffer b = take_buffer(10);
    EXPECT_EQ(b.data(), storage);
    EXPECT_TRUE(b.empty());
    EXPECT_GE(b.capacity(), 1000u);

    give_buffer(take_buffer(SPARE_BYTES + 1));  // larger than the bound: not kept
    for (int i = 0; i < 12; ++i) {
        TextBuffer fresh;
        fresh.reserve(4096);
        give_buffer(std::move(fresh));
    }
    EXPECT_LE(spare_buffers().count, std::size(spare_buffers().kept));
    EXPECT_LE(spare_buffers().bytes, SPARE_BYTES);
    std::size_t sum = 0;
    for (std::size_t i = 0; i < spare_buffers().count; ++i) sum += spare_buffers().kept[i].capacity();
    EXPECT_EQ(sum, spare_buffers().bytes);
}

}  // namespace
}  // namespace qs
