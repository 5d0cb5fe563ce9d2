/*
 * Sets one metadata field by key and merges two Meta records field by field, both driven by the
 * META_FIELDS table. A compile-time check makes sure each row's member pointer matches its kind,
 * so for_each_field can pick the text or number pointer by kind alone.
 */
#include "score/meta.h"

#include <utility>

#include "fraction/fraction.h"

namespace qs {
namespace {

// Each row names exactly the member of its kind.
constexpr bool rows_consistent() {
    for (const MetaField& f : META_FIELDS) {
        // A row whose pointer disagrees with its kind would hand for_each_field a null member
        // pointer; the static_assert makes that a compile error.
        if ((f.kind == MetaKind::Text) != (f.text != nullptr)) return false;
        if ((f.kind == MetaKind::Number) != (f.number != nullptr)) return false;
    }
    return true;
}
static_assert(rows_consistent());

bool filled(const std::optional<std::string>& v) { return v.has_value() && !v->empty(); }
// An empty string or 0.0 counts as not filled: a preferred basebpm of 0.0 with a fallback of 120
// merges to 120.
bool filled(const std::optional<double>& v) { return v.has_value() && *v != 0.0; }

// Calls pick(member pointer) for every field.
template <class Pick>
void for_each_field(Pick&& pick) {
    for (const MetaField& f : META_FIELDS) {
        if (f.kind == MetaKind::Text)
            pick(f.text);
        else
            pick(f.number);
    }
}

}  // namespace

void set_meta_field(Meta& meta, std::string_view key, std::string_view value) {
    const MetaField* f = find_meta_field(key);
    if (f == nullptr) return;
    if (f->kind == MetaKind::Text) {
        (meta.*(f->text)).emplace(value);
    } else if (auto parsed = parse(value)) {
        meta.*(f->number) = to_float(*parsed);
    }
}

Meta merge_meta(const Meta& preferred, const Meta& fallback) {
    Meta out;
    for_each_field([&](auto field) { out.*field = filled(preferred.*field) ? preferred.*field : fallback.*field; });
    return out;
}

void merge_meta_into(Meta& preferred, Meta&& fallback) {
    for_each_field([&](auto field) {
        // Only the fields that preferred lacks are moved, so fallback keeps its other fields
        // intact.
        if (!filled(preferred.*field)) preferred.*field = std::move(fallback.*field);
    });
}

}  // namespace qs
