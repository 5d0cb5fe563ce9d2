#include "score_json/values.h"

#include <cmath>
#include <limits>

#include "common/saturate.h"
#include "fraction/fraction.h"

namespace qs::chart_json {

using json::Kind;
using json::Value;

namespace {
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
}  // namespace

std::int64_t round_saturate(double x) { return saturate_cast<std::int64_t>(std::round(x)); }

std::optional<std::int64_t> read_int(const Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case Kind::UInt: {
            std::uint64_t u = *v->as_uint();
            return u > static_cast<std::uint64_t>(I64_MAX) ? I64_MAX : static_cast<std::int64_t>(u);
        }
        case Kind::Int: return *v->as_int();
        case Kind::Float: return round_saturate(*v->as_float());
        case Kind::String:
            if (auto f = parse_float_literal(*v->as_string())) return round_saturate(*f);
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::int64_t read_int_or(const Value* v, std::int64_t fallback) {
    auto i = read_int(v);
    return i ? *i : fallback;
}

std::optional<double> read_float(const Value* v) {
    if (!v) return std::nullopt;
    if (auto n = v->number()) return n;
    if (const auto* s = v->as_string()) return parse_float_literal(*s);
    return std::nullopt;
}

std::optional<std::string> read_text(const Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case Kind::String: return *v->as_string();
        case Kind::Bool: return std::string(*v->as_bool() ? "true" : "false");
        case Kind::UInt: return std::to_string(*v->as_uint());
        case Kind::Int: return std::to_string(*v->as_int());
        case Kind::Float: return json::float_json_text(*v->as_float());
        default: return std::nullopt;
    }
}

bool read_truth(const Value* v) {
    if (!v) return false;
    switch (v->kind()) {
        case Kind::Bool: return *v->as_bool();
        case Kind::UInt: return *v->as_uint() != 0;
        case Kind::Int: return *v->as_int() != 0;
        case Kind::Float: return *v->as_float() != 0.0;
        case Kind::String: {
            const std::string& s = *v->as_string();
            return !(s.empty() || s == "0" || s == "false" || s == "False");
        }
        default: return false;
    }
}

}  // namespace qs::chart_json
