/*
 * Checks the Base64 encoder against the standard alphabet with '=' padding. Each case is appended
 * to a std::string and to a TextBuffer that already hold text, so the encoder must append rather
 * than overwrite.
 */
#include "text/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qs::text;

TEST(TextBase64, StandardAlphabetWithPadding) {
    struct Case {
        std::string_view bytes;
        const char* text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        // The two characters past the letters and digits, and bytes above 0x7f.
        {std::string_view("\xfb\xff\xbf", 3), "+/+/"}, {std::string_view("\0\0\0\xff", 4), "AAAA/w=="},
    };
    for (const auto& c : cases) {
        std::string s = "data:";
        append_base64(s, c.bytes);
        EXPECT_EQ(s, std::string("data:") + c.text);
        qs::TextBuffer b;
        b.append("x", 1);
        append_base64(b, c.bytes);
        EXPECT_EQ(b.view(), std::string("x") + c.text);
        // The encoded length is predicted from the byte count alone, so 4 bytes give 8 characters.
        EXPECT_EQ(base64_size(c.bytes.size()), std::string_view(c.text).size());
    }
}

}  // namespace
