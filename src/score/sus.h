// SUS chart text into a finished Score.
#pragma once

#include <string_view>
#include <vector>

#include "score/diagnostic.h"
#include "score/score.h"

namespace qs {

// Never fails on content; throws CheckFailure("denominator == 0") for a tempo
// quotient over zero, or speed changes with zero ticks per beat.
Score read_sus(std::string_view text);

struct CheckedSus {
    Score score;
    std::vector<Diagnostic> diagnostics;  // in line order
    std::vector<TextPlace> note_places;   // one per score.notes entry, same order
};

// Reads as read_sus does, with the same reader, and also says what it does: what would
// make read_sus fail is an error (its line is then read as if absent, so later faults
// are found too), and what it ignores or reads with a default is a warning. The codes
// are those of check/check.h.
CheckedSus check_sus(std::string_view text);

}  // namespace qs
