// The chart's notes into the score's: notes linked by connection ids become slides
// (chains of slide steps on one of 36 channels, with their taps and flicks attached
// the way the SUS finishing step links a SUS chart), the others single notes.
#pragma once

#include <vector>

#include "score/score.h"
#include "score_json/note_fields.h"
#include "score_json/ticks.h"

namespace qs::chart_json {

// Fills score.notes and score.active_notes (in bar, then lane order).
void build_notes(Score& score, std::vector<RawNote> notes, const TickMap& ticks);

}  // namespace qs::chart_json
