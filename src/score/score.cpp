// The event overlay.
#include "score/score.h"

#include <utility>

namespace qs {
namespace {

// Filled means present and not the zero or empty value, so an overlay field holding 0, 0.0, a zero
// numerator or "" counts as absent and never replaces the base value.
bool filled(const std::optional<std::string>& v) { return v.has_value() && !v->empty(); }
bool filled(const std::optional<double>& v) { return v.has_value() && *v != 0.0; }
bool filled(const std::optional<Fraction>& v) { return v.has_value() && v->numerator != 0; }
bool filled(const std::optional<std::int32_t>& v) { return v.has_value() && *v != 0; }

}  // namespace

// The bar is always taken from the overlay; every other field falls back to base. Example: base
// bpm 120 with overlay bpm 0/1 keeps 120.
Event merge_event(const Event& base, const Event& overlay) {
    Event out;
    out.bar = overlay.bar;
    out.bpm = filled(overlay.bpm) ? overlay.bpm : base.bpm;
    out.bar_length = filled(overlay.bar_length) ? overlay.bar_length : base.bar_length;
    out.sentence_length = filled(overlay.sentence_length) ? overlay.sentence_length : base.sentence_length;
    out.speed = filled(overlay.speed) ? overlay.speed : base.speed;
    out.section = filled(overlay.section) ? overlay.section : base.section;
    out.text = filled(overlay.text) ? overlay.text : base.text;
    return out;
}

// Same rule as merge_event, applied in place; the timing code uses it to accumulate a running
// state event by event.
void merge_event_into(Event& base, const Event& overlay) {
    base.bar = overlay.bar;
    if (filled(overlay.bpm)) base.bpm = overlay.bpm;
    if (filled(overlay.bar_length)) base.bar_length = overlay.bar_length;
    if (filled(overlay.sentence_length)) base.sentence_length = overlay.sentence_length;
    if (filled(overlay.speed)) base.speed = overlay.speed;
    if (filled(overlay.section)) base.section = overlay.section;
    if (filled(overlay.text)) base.text = overlay.text;
}

}  // namespace qs
