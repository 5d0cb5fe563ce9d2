// How the chart JSON reader takes a member's value, whatever its JSON type: as an
// integer, a float, a text or a truth. A value that does not read counts as missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"

namespace qs::chart_json {

// Round half away from zero, then saturate to the 64-bit range; NaN gives 0.
std::int64_t round_saturate(double x);

// Integers as they are (unsigned ones past the signed range saturate), floats and
// float literals in strings rounded; other kinds and null pointers are missing.
std::optional<std::int64_t> read_int(const json::Value* v);
std::int64_t read_int_or(const json::Value* v, std::int64_t fallback);
// Numbers, and float literals in strings.
std::optional<double> read_float(const json::Value* v);
// Strings as they are, booleans and numbers as their JSON text.
std::optional<std::string> read_text(const json::Value* v);
// Booleans; numbers other than 0; strings but "", "0", "false" and "False".
bool read_truth(const json::Value* v);

}  // namespace qs::chart_json
