// One step of a slide or guide.
#pragma once

#include "notes/note_common.h"

namespace qs {

// SlideStep::note_type values.
namespace step_type {
inline constexpr std::int32_t UNTYPED = 0;  // passed through like a relay marker
inline constexpr std::int32_t START = 1;
inline constexpr std::int32_t END = 2;  // no next step is looked for after it
inline constexpr std::int32_t RELAY = 3;  // a visible intermediate step
inline constexpr std::int32_t INVISIBLE_RELAY = 5;
}  // namespace step_type

struct SlideStep : NoteCommon {
    NoteIndex tap = NO_INDEX;
    NoteIndex directional = NO_INDEX;
    NoteIndex next = NO_INDEX;
    NoteIndex head = NO_INDEX;
    std::int32_t channel = 0;
    bool is_guide = false;
};

}  // namespace qs
