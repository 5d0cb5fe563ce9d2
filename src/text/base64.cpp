/*
 * Encodes bytes as padded Base64, three input bytes to four characters, either at a caller's
 * pointer or appended to a TextBuffer or string.
 */
#include "text/base64.h"

namespace qs::text {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

char* write_base64(char* out, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 3; n -= 3, p += 3) {
        const unsigned v = (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
        out[0] = ALPHABET[v >> 18];
        out[1] = ALPHABET[(v >> 12) & 63];
        out[2] = ALPHABET[(v >> 6) & 63];
        out[3] = ALPHABET[v & 63];
        out += 4;
    }
    if (n > 0) {
        // A tail of one byte gives two characters and "==", and a tail of two bytes gives three
        // characters and "=", so 4 bytes encode to 8 characters, matching base64_size(4).
        const unsigned v = (unsigned{p[0]} << 16) | (n == 2 ? unsigned{p[1]} << 8 : 0u);
        out[0] = ALPHABET[v >> 18];
        out[1] = ALPHABET[(v >> 12) & 63];
        out[2] = n == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    return out;
}

void append_base64(TextBuffer& out, std::string_view bytes) {
    out.commit(write_base64(out.grow(base64_size(bytes.size())), bytes));
}

void append_base64(std::string& out, std::string_view bytes) {
    const std::size_t at = out.size();
    // Grown first to the exact encoded size, then overwritten in place.
    out.resize(at + base64_size(bytes.size()));
    write_base64(out.data() + at, bytes);
}

}  // namespace qs::text
