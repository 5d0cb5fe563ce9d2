// Where a moment of the chart lies on its page: the map from seconds to the column and
// the height the drawing gives that moment, for a playhead that follows the song, and
// the time marks beside the lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "drawing/options.h"
#include "drawing/render.h"
#include "score/score.h"
#include "score/timing/timing.h"

namespace qs {

// One column: within it a moment's height is linear in its seconds (later is higher up,
// so y_end < y_start). Times are the timing map's exact times rounded once; heights are
// the drawing's own (the column's top as the page's text states it, then the same
// formula the column's marks use, before their rounding).
struct TimeSegment {
    std::size_t column = 0;
    std::int64_t start_bar = 0;  // the column's bars start_bar..end_bar
    std::int64_t end_bar = 0;
    double start_seconds = 0.0;
    double end_seconds = 0.0;
    double left = 0.0;   // the column's left edge on the page
    double width = 0.0;  // and its width
    double top = 0.0;    // the column's top on the page
    double y_start = 0.0;  // page height at start_seconds
    double y_end = 0.0;    // page height at end_seconds
};

struct PageTimeMap {
    double width = 0.0;  // the page's size
    double height = 0.0;
    double time_height = 0.0;  // page units per second
    double lanes_offset = 0.0;  // the lanes' left edge and width within a column
    double lanes_width = 0.0;
    std::vector<TimeSegment> segments;  // one per column, left to right, in time order
    std::vector<double> bar_seconds;    // the seconds of each bar line 0..bars
};

// The map of the page render_page draws for these options (the page's own plan).
PageTimeMap page_time_map(const DrawingOptions& options, const PagePlan& plan, TimingMap& timing);
PageTimeMap page_time_map(const DrawingOptions& options, const Score& score);

// Page height of a moment within a segment (any seconds: the line through its ends).
double segment_y(const TimeSegment& segment, double time_height, double seconds);

// The place of a moment: its column's segment and its page height; nothing before the
// first column or after the last. A moment at a column break belongs to the later column.
struct PagePlace {
    std::size_t segment = 0;
    double y = 0.0;
};
std::optional<PagePlace> place_of(const PageTimeMap& map, double seconds);

}  // namespace qs
