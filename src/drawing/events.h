// The event marks of a column: speed changes, flags at the chart's events and every
// bar, and the labels of the groups of events close together.
#pragma once

#include "drawing/column.h"

namespace qs {

// Speed marks (into their layer), flags, then the labels of the merged groups.
void draw_events(Column& column);

}  // namespace qs
