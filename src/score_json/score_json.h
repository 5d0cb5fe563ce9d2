// Custom chart JSON into a Score (events finished; notes linked by the reader).
#pragma once

#include <string_view>

#include "common/check.h"
#include "common/failure.h"
#include "score/score.h"

namespace qs {

// The failure is `json_syntax` with the JSON reader's message ("... at line L column
// C") or `json_shape` with "expected a JSON object".
Result<Score, Failure> read_chart_json(std::string_view text);

}  // namespace qs
