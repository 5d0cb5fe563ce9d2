// The density curve (PictureExtras::density): notes per second along the whole chart,
// the peak marked and labelled, in a group of class "density".
#pragma once

#include <cstdint>
#include <vector>

#include "drawing/text_forms.h"

namespace qs {

enum class Theme;

// The height the curve's section takes on the page.
inline constexpr double DENSITY_HEIGHT = 220.0;

// Notes per second at time t: the notes (the times of those that count, in order) in
// [t - 0.5, t + 0.5). One point every `step` seconds from 0 to `end`, and one at the
// peak window's middle, `peak_at + 0.5`, so that the curve reaches the peak.
struct DensityPoint {
    double seconds = 0.0;
    std::int64_t notes = 0;
};
std::vector<DensityPoint> density_points(const std::vector<double>& times, double end, double step, double peak_at);

// The section: its title, the curve over the chart's length, the time axis (m:ss), the
// average, and the peak (`peak` notes in the second from `peak_at`) marked and labelled.
// `times` are the seconds of the notes that count (facts/facts.h combo_note_times).
void put_density(TextBuffer& out, const std::vector<double>& times, std::int64_t peak, double peak_at,
                 double average, double end, double x, double y, double width);
void put_density_rules(TextBuffer& out, Theme theme);

}  // namespace qs
