// A flick or curve mark, optionally placed on a tap.
#pragma once

#include "notes/note_common.h"

namespace qs {

// DirectionalNote::note_type values: flicks, and the curve marks of slide steps
// (drawn as the shape of the slide, without an arrow).
namespace directional_type {
inline constexpr std::int32_t FLICK = 1;
inline constexpr std::int32_t CURVE_IN = 2;     // the segment leaves its step bent
inline constexpr std::int32_t FLICK_LEFT = 3;   // slanted
inline constexpr std::int32_t FLICK_RIGHT = 4;  // slanted the other way
inline constexpr std::int32_t CURVE_OUT = 5;    // the segment reaches its end bent
inline constexpr std::int32_t CURVE_OUT_ALT = 6;  // drawn as CURVE_OUT

constexpr bool is_curve(std::int32_t t) { return t == CURVE_IN || t == CURVE_OUT || t == CURVE_OUT_ALT; }
constexpr bool is_slanted(std::int32_t t) { return t == FLICK_LEFT || t == FLICK_RIGHT; }
constexpr bool bends_out(std::int32_t t) { return t == CURVE_OUT || t == CURVE_OUT_ALT; }
}  // namespace directional_type

struct DirectionalNote : NoteCommon {
    NoteIndex tap = NO_INDEX;
};

}  // namespace qs
