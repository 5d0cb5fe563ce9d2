// Time marks: the time (m:ss) at the left edge of the lanes, every few seconds or at each
// bar line, placed by the page's time map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing/picture.h"
#include "drawing/text_forms.h"
#include "drawing/time_map.h"

namespace qs {

// The moments marked in a segment, in time order: the multiples of `step` seconds (at
// least 1) from its start up to its end (excluded), or its bar lines but the last.
std::vector<double> time_mark_moments(const PageTimeMap& map, std::size_t segment, TimeMarks marks,
                                      std::int64_t step);

// Room between two marks' heights: a mark closer than this to the one drawn before it in
// its column is left out, so that their texts never overlap.
inline constexpr double TIME_MARK_GAP = 14.0;

// About the bytes of every column's marks, without writing them (for the work budget).
std::uint64_t time_marks_bytes(const PageTimeMap& map, TimeMarks marks, std::int64_t step);

// One column's marks, in the column's own coordinates: a short line at each moment and its
// time above it, in one group (class "time-marks").
void put_time_marks(TextBuffer& out, const PageTimeMap& map, std::size_t segment, TimeMarks marks,
                    std::int64_t step);

// The rules of the marks' classes for a theme.
void put_time_mark_rules(TextBuffer& out, Theme theme);

}  // namespace qs
