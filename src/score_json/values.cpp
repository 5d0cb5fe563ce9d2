/*
 * Turns a member of any scalar JSON kind into text: strings as they are, booleans as true or
 * false, integers in decimal, floats by the JSON float text; null pointers and other kinds are
 * missing.
 */
#include "score_json/values.h"

#include <string>

namespace qs::chart_json {

using json::Kind;
using json::Value;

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

}  // namespace qs::chart_json
