#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first byte above ASCII is found at every place of every stride the scan takes
// (64, 16 and 8 bytes at a time, then byte by byte), and from every start.
TEST(TextAscii, SkipAsciiFindsTheFirstHighByte) {
    for (std::size_t size : {0u, 1u, 7u, 8u, 15u, 16u, 63u, 64u, 65u, 200u}) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::string s(size, 'a');
            if (at < size) s[at] = '\xC3';
            const auto* p = reinterpret_cast<const unsigned char*>(s.data());
            EXPECT_EQ(qs::text::skip_ascii(p, 0, size), at) << size << " " << at;
            EXPECT_EQ(qs::text::is_ascii(s), at == size) << size << " " << at;
            for (std::size_t from : {std::size_t{1}, at}) {
                if (from > size) continue;
                EXPECT_EQ(qs::text::skip_ascii(p, from, size), from <= at ? at : size) << size << " " << at;
            }
        }
    }
    EXPECT_TRUE(qs::text::is_ascii(std::string("\x7F\x00 ~", 4)));
}

}  // namespace
