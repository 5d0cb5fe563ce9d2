// Base64 (the standard alphabet, padded with '='), for data URIs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/text_buffer.h"

namespace qs::text {

// The length of the encoding of n bytes.
constexpr std::size_t base64_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes the encoding of `bytes` at out (room for base64_size(bytes.size())); returns
// the end.
char* write_base64(char* out, std::string_view bytes);

void append_base64(TextBuffer& out, std::string_view bytes);
void append_base64(std::string& out, std::string_view bytes);

}  // namespace qs::text
