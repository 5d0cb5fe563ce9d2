// The event marks of a column: speed changes, flags at the chart's events and every
// bar, and the labels of the groups of events close together.
#pragma once

#include <string_view>

#include "drawing/column.h"

namespace qs {

// Flags, then the labels of the merged groups (in the themed picture, those placed by
// place_event_labels); the themed picture's speed marks into their layer.
void draw_events(Column& column);

// The plain picture's speed marks, into `out` (the layer after all the column's others).
void draw_speed_marks(Column& column, TextBuffer& out);

// The themed picture: where the column's event labels go, placed before anything else
// is drawn so that the other texts keep off them (column.room).
void place_event_labels(Column& column);

// Estimated width of a text of the column, `advance` a character (a wide one half more).
double small_text_width(std::string_view text, double advance);

}  // namespace qs
