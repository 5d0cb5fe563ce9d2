// The note union and accessors to the fields every kind shares.
#pragma once

#include <variant>
#include <vector>

#include "notes/directional/directional.h"
#include "notes/note_common.h"
#include "notes/slide/slide.h"

namespace qs {

// TapNote::note_type values, each with its critical form one above; other values are
// kept as read and drawn as ordinary taps.
namespace tap_type {
inline constexpr std::int32_t TAP = 1;
inline constexpr std::int32_t CRITICAL = 2;
inline constexpr std::int32_t TRACE = 5;
inline constexpr std::int32_t CRITICAL_TRACE = 6;
inline constexpr std::int32_t HIDDEN = 7;  // not drawn
inline constexpr std::int32_t CRITICAL_HIDDEN = 8;

constexpr std::int32_t with_critical(std::int32_t ordinary, bool critical) { return critical ? ordinary + 1 : ordinary; }
constexpr bool is_trace(std::int32_t t) { return t == TRACE || t == CRITICAL_TRACE; }
constexpr bool is_hidden(std::int32_t t) { return t == HIDDEN || t == CRITICAL_HIDDEN; }
constexpr bool is_critical(std::int32_t t) { return t == CRITICAL || t == CRITICAL_TRACE || t == CRITICAL_HIDDEN; }
}  // namespace tap_type

struct TapNote : NoteCommon {};

using Note = std::variant<TapNote, DirectionalNote, SlideStep>;

inline const NoteCommon& common(const Note& n) {
    return std::visit([](const auto& v) -> const NoteCommon& { return v; }, n);
}
inline NoteCommon& common(Note& n) {
    return std::visit([](auto& v) -> NoteCommon& { return v; }, n);
}
inline const Fraction& bar(const Note& n) { return common(n).bar; }
inline std::int32_t lane(const Note& n) { return common(n).lane; }
inline std::int32_t width(const Note& n) { return common(n).width; }
inline std::int32_t note_type(const Note& n) { return common(n).note_type; }

// The note a link names, or nullptr for NO_INDEX (and for a link out of range).
inline const Note* linked(const std::vector<Note>& notes, NoteIndex i) {
    return i < notes.size() ? &notes[i] : nullptr;
}

// A step a slide runs through without a visibility test and without ending a
// segment: an untyped step, or a relay marker (a relay with a tap and no directional).
inline bool passes_through(const std::vector<Note>& notes, const Note& n) {
    if (note_type(n) == step_type::UNTYPED) return true;
    const auto* s = std::get_if<SlideStep>(&n);
    return s != nullptr && s->note_type == step_type::RELAY && linked(notes, s->tap) != nullptr &&
           linked(notes, s->directional) == nullptr;
}

}  // namespace qs
