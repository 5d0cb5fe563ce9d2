// The number and string literals of JSON text: the Reader's members that look at the
// bytes themselves (declared in json/reader.h, defined in literals.cpp), and the
// failure descriptions they share with the rest of the grammar.
#pragma once

namespace qs::json {

inline constexpr const char* EOF_STRING = "EOF while parsing a string";
inline constexpr const char* EOF_VALUE = "EOF while parsing a value";

}  // namespace qs::json
