// A small JSON reader: one document read value by value (json/reader.h: Reader), or
// into a generic value (parse; json/value.h: Value).
//
// Objects keep one member per key (the last occurrence wins), sorted by key for
// lookup. Failures carry one of the fixed descriptions and the line and column of the
// byte that detected the fault.
#pragma once

#include <string>
#include <string_view>

#include "common/check.h"
#include "json/reader.h"
#include "json/value.h"

namespace qs::json {

Result<Value, ParseError> parse(std::string_view text);

// The compact JSON text of a float: shortest round-trip digits, always with a
// fraction or an exponent ("26.0", "0.001", "1e16", "1.5e-7", "-0.0").
std::string float_json_text(double value);

}  // namespace qs::json
