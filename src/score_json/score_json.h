// Custom chart JSON into a Score (events finished; notes linked by the reader).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/check.h"
#include "common/failure.h"
#include "score/score.h"

namespace qs {

// The failure is `json_syntax` with the JSON reader's message ("... at line L column
// C") or `json_shape` with "expected a JSON object".
Result<Score, Failure> read_chart_json(std::string_view text);

// The same reading, with the byte offset of the object each note came from, one per
// score.notes entry (matched by bar, lane and width; a note no object matches gets 0).
Result<Score, Failure> read_chart_json_placed(std::string_view text, std::vector<std::size_t>& note_offsets);

}  // namespace qs
