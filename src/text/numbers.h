// Number texts shared by the readers' users and the drawing.
#pragma once

#include <cstddef>
#include <string>

namespace qs::text {

// Room for the longest text write_plain_float writes.
inline constexpr std::size_t PLAIN_FLOAT_BUFFER = 512;

// Shortest round-trip decimal without exponent, no fraction when integral ("26",
// "2.5", "100000000000000000000", "0.0000001"); NaN as "NaN". Returns the length.
std::size_t write_plain_float(char* buf, double x);
std::string plain_float_text(double x);

}  // namespace qs::text
