/*
 * Implements lookups on the JSON tree. Object::find searches the sorted, unique members by binary
 * search. Value::find narrows to an object first. number and int64 read any integer or float
 * alternative without the caller having to switch on Kind.
 */
#include "json/value.h"

#include <algorithm>
#include <limits>

namespace qs::json {

const Value* Object::find(std::string_view key) const {
    // lower_bound needs members sorted by key. It gives the first key not less than `key`, so only
    // that one entry can be an exact match.
    auto it = std::lower_bound(members.begin(), members.end(), key,
                               [](const Member& m, std::string_view k) { return m.key < k; });
    if (it != members.end() && it->key == key) return &it->value;
    return nullptr;
}

std::optional<double> Value::number() const {
    switch (kind()) {
        case Kind::UInt: return static_cast<double>(std::get<std::uint64_t>(data));
        case Kind::Int: return static_cast<double>(std::get<std::int64_t>(data));
        case Kind::Float: return std::get<double>(data);
        default: return std::nullopt;
    }
}

std::optional<std::int64_t> Value::int64() const {
    if (const auto* u = as_uint()) {
        // A UInt above the int64 maximum gives nothing rather than wrapping. For example, 2^63
        // gives nullopt while 2^63-1 is returned as is.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*u);
        return std::nullopt;
    }
    if (const auto* i = as_int()) return *i;
    return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
    const Object* o = as_object();
    return o ? o->find(key) : nullptr;
}

}  // namespace qs::json
