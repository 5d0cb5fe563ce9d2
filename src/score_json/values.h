// How the chart JSON reader takes a member's value, whatever its JSON type: as an
// integer, a float, a text or a truth. A value that does not read counts as missing.
// All but the text rule are inline: they run for every member of every note.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/saturate.h"
#include "fraction/fraction.h"
#include "json/json.h"

namespace qs::chart_json {

// Round half away from zero, then saturate to the 64-bit range; NaN gives 0.
inline std::int64_t round_saturate(double x) { return saturate_cast<std::int64_t>(std::round(x)); }

// Integers as they are (unsigned ones past the signed range saturate), floats and
// float literals in strings rounded; other kinds and null pointers are missing.
inline std::optional<std::int64_t> read_int(const json::Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case json::Kind::UInt: {
            constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
            const std::uint64_t u = *v->as_uint();
            return u > static_cast<std::uint64_t>(MAX) ? MAX : static_cast<std::int64_t>(u);
        }
        case json::Kind::Int: return *v->as_int();
        case json::Kind::Float: return round_saturate(*v->as_float());
        case json::Kind::String:
            if (auto f = parse_float_literal(*v->as_string())) return round_saturate(*f);
            return std::nullopt;
        default: return std::nullopt;
    }
}

inline std::int64_t read_int_or(const json::Value* v, std::int64_t fallback) {
    auto i = read_int(v);
    return i ? *i : fallback;
}

// Numbers, and float literals in strings.
inline std::optional<double> read_float(const json::Value* v) {
    if (!v) return std::nullopt;
    if (auto n = v->number()) return n;
    if (const auto* s = v->as_string()) return parse_float_literal(*s);
    return std::nullopt;
}

// Strings as they are, booleans and numbers as their JSON text.
std::optional<std::string> read_text(const json::Value* v);
// Booleans; numbers other than 0; strings but "", "0", "false" and "False".
inline bool read_truth(const json::Value* v) {
    if (!v) return false;
    switch (v->kind()) {
        case json::Kind::Bool: return *v->as_bool();
        case json::Kind::UInt: return *v->as_uint() != 0;
        case json::Kind::Int: return *v->as_int() != 0;
        case json::Kind::Float: return *v->as_float() != 0.0;
        case json::Kind::String: {
            const std::string& s = *v->as_string();
            return !(s.empty() || s == "0" || s == "false" || s == "False");
        }
        default: return false;
    }
}

}  // namespace qs::chart_json
