// The skill and fever overlay: the marks a rendering with `skill` adds over the lanes.
#pragma once

#include <vector>

#include "drawing/options.h"
#include "score/score.h"
#include "score/timing/timing.h"

namespace qs {

// The skill and fever marks of one rendering (none unless options.skill).
std::vector<Overlay> compute_overlays(const DrawingOptions& options, const Score& score, TimingMap& timing);

}  // namespace qs
