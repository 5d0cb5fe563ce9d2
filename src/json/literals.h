// The number and string literals of JSON text, read from a byte range: the part of
// the reader where the bytes themselves are looked at.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace qs::json {

// Descriptions shared by the literals and the rest of the grammar.
inline constexpr const char* EOF_STRING = "EOF while parsing a string";
inline constexpr const char* EOF_VALUE = "EOF while parsing a value";

// Why a literal is not JSON: the description, and the end of the bytes counted for
// the line and column of the fault.
struct LiteralFault {
    const char* description = nullptr;
    const char* counted_end = nullptr;
};

// The number whose first byte ('-' or a digit) is at p; p ends past it. UInt, Int or
// Float as json/value.h says.
bool read_number(const char*& p, const char* end, Value& out, LiteralFault& fault);

// The string whose opening quote is at p; p ends past the closing quote. `out` is the
// text between the quotes when it has no escapes, else its unescaped copy in
// `scratch`; either stays valid until scratch changes or the text goes.
bool read_string(const char*& p, const char* end, std::string& scratch, std::string_view& out,
                 LiteralFault& fault);

}  // namespace qs::json
