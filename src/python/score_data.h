// What a quorvel_scores_rs.Score object owns besides its access state, in the frame so
// that the command's module can copy a chart out of one (Chart.from_score).
#pragma once

#include <optional>

#include "score/score.h"
#include "score/timing/timing.h"

namespace qs::py {

// The chart and, from its first timing question on, the chart's timing map with its caches.
struct ScoreData {
    Score chart;
    std::optional<TimingMap> timing;
};

}  // namespace qs::py
