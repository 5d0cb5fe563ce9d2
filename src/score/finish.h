// The finishing steps every reader and the rebase run on a freshly built chart, and
// the texts of the events they make.
#pragma once

#include <string_view>

#include "score/score.h"

namespace qs {

// Texts of the events made from notes outside the playing field: a note at lane 0
// marks a skill; one beyond the right edge a fever chance (note_type 1) or its end.
inline constexpr std::string_view SKILL_TEXT = "SKILL";
inline constexpr std::string_view FEVER_CHANCE_TEXT = "FEVER CHANCE!";
inline constexpr std::string_view SUPER_FEVER_TEXT = "SUPER FEVER!!";

// Orders the notes by bar, turns out-of-field notes into text events, merges taps
// and directional notes into the notes over them, chains slide steps and lists the
// notes that remain in active_notes.
void finish_notes(Score& score);
// Orders the events by bar (stable) and drops repeated neighbours.
void finish_events(Score& score);

}  // namespace qs
