/*
 * Draws the chart's notes-per-second section as SVG. density_points counts notes in a one-second
 * window at evenly spaced times plus the peak's middle, and put_density turns those counts into a
 * filled area and a curve inside a framed plot. It then adds a time axis whose label spacing is
 * picked from AXIS_STEPS, a dashed average line and a marked, labelled peak. put_density_rules
 * writes the font rule and one theme's rules for the classes the section uses.
 */
#include "drawing/density.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "drawing/header.h"
#include "drawing/picture.h"

namespace qs {

namespace {

// Font sizes in px: LABEL_SIZE is used for the peak label, AXIS_SIZE for the time and average
// labels.
constexpr double TITLE_SIZE = 16.0;
constexpr double LABEL_SIZE = 14.0;
constexpr double AXIS_SIZE = 12.0;
constexpr double PLOT_TOP = 60.0;  // below the section's top
constexpr double PLOT_HEIGHT = 120.0;

// Seconds between two time labels: the first of these that leaves room for a label.
constexpr double AXIS_STEPS[] = {5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};

// One rule per class that put_density writes; DARK_RULES covers the same classes.
constexpr char LIGHT_RULES[] =
    ".density .density-frame { fill: #FFFFFF; stroke: #CFD8DC; stroke-width: 1; }\n"
    ".density .density-fill { fill: #81D4FA; fill-opacity: 0.55; stroke: none; }\n"
    ".density .density-curve { fill: none; stroke: #0277BD; stroke-width: 1.5; }\n"
    ".density .density-average { stroke: #78909C; stroke-width: 1; stroke-dasharray: 6 4; }\n"
    ".density .density-peak { stroke: #D84315; stroke-width: 1.5; fill: #D84315; }\n"
    ".density .density-axis { stroke: #90A4AE; stroke-width: 1; }\n"
    ".density .density-text { fill: #37474F; }\n"
    ".density .density-peak-text { fill: #BF360C; font-weight: 700; }\n"
    ".density .density-title { fill: #17202A; font-weight: 700; }\n";

constexpr char DARK_RULES[] =
    ".density .density-frame { fill: #12171B; stroke: #455A64; stroke-width: 1; }\n"
    ".density .density-fill { fill: #0288D1; fill-opacity: 0.45; stroke: none; }\n"
    ".density .density-curve { fill: none; stroke: #4FC3F7; stroke-width: 1.5; }\n"
    ".density .density-average { stroke: #90A4AE; stroke-width: 1; stroke-dasharray: 6 4; }\n"
    ".density .density-peak { stroke: #FF8A65; stroke-width: 1.5; fill: #FF8A65; }\n"
    ".density .density-axis { stroke: #78909C; stroke-width: 1; }\n"
    ".density .density-text { fill: #B8C4CA; }\n"
    ".density .density-peak-text { fill: #FFAB91; font-weight: 700; }\n"
    ".density .density-title { fill: #F5F7F8; font-weight: 700; }\n";

// Coordinates are rounded to a tenth, and the text is start-anchored, so x is its left edge.
void text_at(TextBuffer& out, double x, double y, double size, std::string_view cls, std::string_view text) {
    put(out, "<text x=\"", Num{std::round(x * 10.0) / 10.0}, "\" y=\"", Num{std::round(y * 10.0) / 10.0},
        "\" style=\"font-size: ", Rounded{size}, "px; text-anchor: start\" class=\"", cls, "\">", Esc{text},
        "</text>");
}

// An estimate from NARROW_BOLD em widths scaled by the font size, used for regular texts as well
// as bold ones.
double width_of(std::string_view text, double size) { return text_width_em(text, NARROW_BOLD) * size; }

}  // namespace

// Samples are the multiples of step clamped to end, plus the peak's middle, sorted and
// deduplicated. For example, end 2.5, step 1 and peak_at 0.7 give samples 0, 1, 1.2, 2 and 2.5.
std::vector<DensityPoint> density_points(const std::vector<double>& times, double end, double step, double peak_at) {
    std::vector<double> at;
    // The negated tests also reject NaN.
    if (!(end > 0.0) || !(step > 0.0)) return {};
    const auto n = static_cast<std::int64_t>(std::ceil(end / step));
    for (std::int64_t i = 0; i <= n; ++i) at.push_back(std::min(end, static_cast<double>(i) * step));
    if (peak_at + 0.5 >= 0.0 && peak_at + 0.5 <= end) at.push_back(peak_at + 0.5);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    std::vector<DensityPoint> points;
    points.reserve(at.size());
    // Samples ascend, so with sorted times lo and hi only move forward, and hi never falls behind
    // lo. For example, times {0.2, 0.6, 1.4} at t = 1 give lo = 1 and hi = 3, a count of 2.
    std::size_t lo = 0, hi = 0;
    for (const double t : at) {
        while (lo < times.size() && times[lo] < t - 0.5) ++lo;
        hi = std::max(hi, lo);
        while (hi < times.size() && times[hi] < t + 0.5) ++hi;
        points.push_back({t, static_cast<std::int64_t>(hi - lo)});
    }
    return points;
}

void put_density(TextBuffer& out, const std::vector<double>& times, std::int64_t peak, double peak_at,
                 double average, double end, double x, double y, double width) {
    put(out, "<g class=\"density\">");
    text_at(out, x, y + 22.0, TITLE_SIZE, "density-text density-title", "Notes per second");
    const double top = y + PLOT_TOP;
    const double bottom = top + PLOT_HEIGHT;
    put(out, "<rect x=\"", Rounded{x}, "\" y=\"", Rounded{top}, "\" width=\"", Rounded{width}, "\" height=\"",
        Rounded{PLOT_HEIGHT}, "\" class=\"density-frame\"/>");
    // Using at least 1 avoids dividing by zero when peak is 0; py also caps at the plot's top.
    const double most = static_cast<double>(std::max<std::int64_t>(peak, 1));
    // With a zero or negative end, every time maps to the left edge.
    auto px = [&](double t) { return x + width * (end > 0.0 ? std::clamp(t / end, 0.0, 1.0) : 0.0); };
    auto py = [&](double n) { return bottom - PLOT_HEIGHT * std::min(n / most, 1.0); };
    auto num = [](double v) { return Num{std::round(v * 10.0) / 10.0}; };
    const std::vector<DensityPoint> points =
        density_points(times, end, std::max(0.1, end / std::max(1.0, width / 3.0)), peak_at);
    if (!points.empty()) {
        std::string line;
        for (const DensityPoint& p : points) {
            // The first point opens with "M"; the ones after it continue with " L".
            put(line, line.empty() ? "M" : " L", num(px(p.seconds)), ',', num(py(static_cast<double>(p.notes))));
        }
        // The fill drops the curve's leading "M" and closes it along the bottom from the first
        // sample to the last.
        put(out, "<path d=\"M", num(px(points.front().seconds)), ',', num(bottom), " L", std::string_view(line).substr(1),
            " L", num(px(points.back().seconds)), ',', num(bottom), " Z\" class=\"density-fill\"/>");
        put(out, "<path d=\"", line, "\" class=\"density-curve\"/>");
    }
    // The time axis: a label every few seconds where it has room.
    double step = AXIS_STEPS[std::size(AXIS_STEPS) - 1];
    // Takes the smallest step that leaves at least 70 px between labels, falling back to the
    // largest. For example, width 700 and end 300 pick 30, since 700*30/300 = 70.
    for (const double s : AXIS_STEPS) {
        if (end <= 0.0 || width * s / end >= 70.0) {
            step = s;
            break;
        }
    }
    double last_right = -1e300;
    // The epsilon keeps a label that falls exactly at end despite drift in the summed steps.
    for (double t = 0.0; end > 0.0 && t <= end + 1e-9; t += step) {
        const std::string label = clock_text(t);
        const double w = width_of(label, AXIS_SIZE);
        // Labels are kept inside the frame. A label starting within 8 px of the previous one's
        // right edge is skipped, and so is its tick.
        const double left = std::clamp(px(t) - w / 2.0, x, x + width - w);
        if (left < last_right + 8.0) continue;
        put(out, "<line x1=\"", num(px(t)), "\" y1=\"", num(bottom), "\" x2=\"", num(px(t)), "\" y2=\"",
            num(bottom + 5.0), "\" class=\"density-axis\"/>");
        text_at(out, left, bottom + 20.0, AXIS_SIZE, "density-text", label);
        last_right = left + w;
    }
    if (average > 0.0) {
        const double ay = py(average);
        put(out, "<line x1=\"", num(x), "\" y1=\"", num(ay), "\" x2=\"", num(x + width), "\" y2=\"", num(ay),
            "\" class=\"density-average\"/>");
        std::string label = "average ";
        put(label, Num{std::round(average * 10.0) / 10.0}, "/s");
        const double w = width_of(label, AXIS_SIZE);
        // The average label is right-aligned 6 px inside the frame, drawn below the line but never
        // below bottom - 5.
        text_at(out, x + width - w - 6.0, std::min(ay + 16.0, bottom - 5.0), AXIS_SIZE, "density-text", label);
    }
    if (peak > 0) {
        // The marker stands at the peak window's middle, the same time density_points adds, so the
        // curve reaches it.
        const double cx = px(peak_at + 0.5);
        const double cy = py(static_cast<double>(peak));
        put(out, "<line x1=\"", num(cx), "\" y1=\"", num(cy), "\" x2=\"", num(cx), "\" y2=\"", num(bottom),
            "\" class=\"density-peak\"/><circle cx=\"", num(cx), "\" cy=\"", num(cy),
            "\" r=\"4\" class=\"density-peak\"/>");
        std::string label = "peak ";
        put(label, Int{peak}, " notes/s at ", clock_text(peak_at));
        const double w = width_of(label, LABEL_SIZE);
        // The std::max keeps the clamp's lower bound at or below its upper bound when the label is
        // wider than the plot.
        text_at(out, std::clamp(cx - w / 2.0, x, std::max(x, x + width - w)), y + 48.0, LABEL_SIZE,
                "density-text density-peak-text", label);
    }
    put(out, "</g>");
}

void put_density_rules(TextBuffer& out, Theme theme) {
    put(out, ".density text { font-family: ", FONT_STACK, "; }\n");
    // The length passed with sizeof - 1 leaves out the array's terminating NUL.
    out.append(theme == Theme::dark ? std::string_view(DARK_RULES, sizeof(DARK_RULES) - 1)
                                    : std::string_view(LIGHT_RULES, sizeof(LIGHT_RULES) - 1));
}

}  // namespace qs
