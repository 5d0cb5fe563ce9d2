/*
 * Turns a page plan and a timing map into a page time map: the seconds of every bar line, then one
 * segment per column with its bars, times, page position and heights. place_of finds a moment's
 * segment by a binary search over the segments' start times and gets its height from segment_y,
 * the same formula each segment's own y_start comes from.
 */
#include "drawing/time_map.h"

#include <algorithm>

#include "drawing/body.h"
#include "fraction/fraction.h"

namespace qs {

PageTimeMap page_time_map(const DrawingOptions& o, const PagePlan& plan, TimingMap& timing) {
    PageTimeMap map;
    map.width = static_cast<double>(plan.page_width);
    map.height = static_cast<double>(plan.page_height);
    map.time_height = o.time_height;
    map.lanes_offset = static_cast<double>(o.margin_x);
    map.lanes_width = static_cast<double>(o.lane_width) * o.lane_count;
    // The last column's end bar sets how many bar lines are timed; with no columns only bar 0 is.
    const std::int64_t bars = plan.columns.empty() ? 0 : plan.columns.back().second;
    map.bar_seconds.reserve(static_cast<std::size_t>(bars) + 1);
    // bar_seconds is indexed by bar number, so each segment reads the seconds of both its ends
    // straight from it.
    for (std::int64_t n = 0; n <= bars; ++n) map.bar_seconds.push_back(float_time(timing, from_integer(n)));
    const auto origins = column_origins(o, plan);
    const double width = static_cast<double>(round_even(plan.column_width));
    map.segments.reserve(plan.columns.size());
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
        TimeSegment s;
        s.column = i;
        s.start_bar = plan.columns[i].first;
        s.end_bar = plan.columns[i].second;
        s.start_seconds = map.bar_seconds[static_cast<std::size_t>(s.start_bar)];
        s.end_seconds = map.bar_seconds[static_cast<std::size_t>(s.end_bar)];
        s.left = static_cast<double>(origins[i].first);
        s.width = width;
        s.top = static_cast<double>(origins[i].second);
        s.y_end = s.top + o.margin_y;
        // Example: top 0, margin_y 10, time_height 100 and a 2 s column give y_end 10 and y_start
        // 210.
        s.y_start = segment_y(s, o.time_height, s.start_seconds);
        map.segments.push_back(s);
    }
    return map;
}

PageTimeMap page_time_map(const DrawingOptions& o, const Score& score) {
    TimingMap timing = build_timing_map(score.events);
    return page_time_map(o, plan_page(o, timing, bar_count(score)), timing);
}

double segment_y(const TimeSegment& s, double time_height, double seconds) {
    // As ColumnContext::y_of_time, moved by the column's top.
    return s.top + (time_height * (s.end_seconds - seconds) + (s.y_end - s.top));
}

std::optional<PagePlace> place_of(const PageTimeMap& map, double seconds) {
    const auto& segs = map.segments;
    // The negated test also turns away NaN, which compares false with everything.
    if (segs.empty() || !(seconds >= segs.front().start_seconds) || seconds > segs.back().end_seconds) {
        return std::nullopt;
    }
    // The last segment starting at or before the moment.
    auto it = std::upper_bound(segs.begin(), segs.end(), seconds,
                               [](double t, const TimeSegment& s) { return t < s.start_seconds; });
    // The first test keeps the moment at or after the first start, so the bound is past the first
    // segment and i never wraps; a moment equal to a later start is passed by upper_bound, which
    // puts it in that later column.
    const std::size_t i = static_cast<std::size_t>(it - segs.begin()) - 1;
    return PagePlace{i, segment_y(segs[i], map.time_height, seconds)};
}

}  // namespace qs
