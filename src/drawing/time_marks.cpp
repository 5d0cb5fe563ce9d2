/*
 * Lays out one column's time marks and writes them as SVG: time_mark_moments picks bar lines or
 * whole multiples of the step, and put_time_marks turns each into a height in the column's
 * coordinates through segment_y, then draws a line and an m:ss text, skipping marks too close
 * together. time_marks_bytes estimates the output from the same segments without drawing, and
 * put_time_mark_rules writes the two classes' CSS for a theme.
 */
#include "drawing/time_marks.h"

#include <algorithm>
#include <cmath>

namespace qs {

namespace {

constexpr double MARK_LENGTH = 8.0;
constexpr std::uint64_t MARK_BYTES = 140;  // a line and a text, with their numbers

// Steps below 1 become 1, so a zero or negative step never divides by zero or stalls the loop.
std::int64_t step_of(std::int64_t step) { return step < 1 ? 1 : step; }

}  // namespace

std::vector<double> time_mark_moments(const PageTimeMap& map, std::size_t segment, TimeMarks marks,
                                      std::int64_t step) {
    std::vector<double> moments;
    const TimeSegment& s = map.segments.at(segment);
    if (marks == TimeMarks::bars) {
        // A column's end bar is left out; only start_bar up to end_bar - 1 are marked here.
        for (std::int64_t n = s.start_bar; n < s.end_bar; ++n) {
            moments.push_back(map.bar_seconds[static_cast<std::size_t>(n)]);
        }
    } else if (marks == TimeMarks::seconds) {
        const double every = static_cast<double>(step_of(step));
        // Whole multiples of the step: each moment is exact, never a sum of rounded ones.
        // Beyond 2^53 seconds a step no longer moves a double: the marks stop there.
        for (double k = std::max(0.0, std::ceil(s.start_seconds / every)); k * every < s.end_seconds; k += 1.0) {
            if (!moments.empty() && !(k * every > moments.back())) break;
            moments.push_back(k * every);
        }
    }
    return moments;
}

std::uint64_t time_marks_bytes(const PageTimeMap& map, TimeMarks marks, std::int64_t step) {
    if (marks == TimeMarks::none) return 0;
    double count = 0.0;
    for (const TimeSegment& s : map.segments) {
        if (marks == TimeMarks::bars) {
            count += static_cast<double>(s.end_bar - s.start_bar);
        } else {
            const double span = s.end_seconds - std::max(0.0, s.start_seconds);
            // Seconds marks are estimated as span over step plus one per column, so a 12 s span
            // with step 5 counts 3.4.
            count += span > 0.0 ? span / static_cast<double>(step_of(step)) + 1.0 : 0.0;
        }
    }
    // Each column also gets 40 bytes for the group's opening and closing tags.
    const double bytes = count * static_cast<double>(MARK_BYTES) + 40.0 * static_cast<double>(map.segments.size());
    // The cap keeps the cast in range; a NaN total fails the test and takes the cap too.
    return bytes < 1.0e18 ? static_cast<std::uint64_t>(bytes) : std::uint64_t{1'000'000'000'000'000'000};
}

void put_time_marks(TextBuffer& out, const PageTimeMap& map, std::size_t segment, TimeMarks marks,
                    std::int64_t step) {
    if (marks == TimeMarks::none) return;
    const TimeSegment& s = map.segments.at(segment);
    const double x = map.lanes_offset;
    out.append("<g class=\"time-marks\">", 22);
    bool any = false;
    double last = 0.0;
    for (const double t : time_mark_moments(map, segment, marks, step)) {
        // Heights are taken relative to the column's top and made whole with round_even before the
        // gap test.
        const std::int64_t y = round_even(segment_y(s, map.time_height, t) - s.top);
        const double yd = static_cast<double>(y);
        // The gap is measured against the last mark drawn, not the last one tried: of marks at
        // 100, 110 and 120, 110 is skipped and 120 kept. A mark nearer the top than the gap is
        // also left out.
        if (yd - TIME_MARK_GAP < 0.0 || (any && std::abs(last - yd) < TIME_MARK_GAP)) continue;
        any = true;
        last = yd;
        put(out, "<line x1=\"", Rounded{x}, "\" y1=\"", Int{y}, "\" x2=\"", Rounded{x + MARK_LENGTH}, "\" y2=\"",
            Int{y}, "\" class=\"time-mark-line\"/><text x=\"", Rounded{x + 2.0}, "\" y=\"", Int{y - 3},
            "\" class=\"time-mark-text\">", clock_text(t), "</text>");
    }
    // The group is closed even when every mark was skipped, leaving it empty.
    out.append("</g>", 4);
}

void put_time_mark_rules(TextBuffer& out, Theme theme) {
    const std::string_view colour = theme == Theme::dark ? "#B8C4CA" : "#37474F";
    put(out, ".time-mark-line { stroke: ", colour, "; stroke-width: 2; }\n.time-mark-text { font-size: 10px; fill: ",
        colour, "; text-anchor: start; font-family: ", FONT_STACK, "; }\n");
}

}  // namespace qs
