// The legend (PictureExtras::legend): a group of class "legend" that explains each kind
// of mark the picture shows, with a sample drawn in the mark's own classes; only the
// kinds this chart uses.
#pragma once

#include <string>
#include <vector>

#include "drawing/options.h"
#include "drawing/text_forms.h"
#include "lyric/lyric.h"
#include "score/score.h"

namespace qs {

enum class Theme;
enum class TimeMarks;

enum class LegendMark {
    bar_number,
    tick_label,
    tempo,
    bar_length,
    event_text,
    speed,
    skill,
    fever,
    skill_score,
    lyric,
    time_mark,
};

struct LegendEntry {
    LegendMark mark;
    std::string text;  // what the mark means
};

// The kinds of mark a picture of this chart shows, in the legend's order.
std::vector<LegendEntry> legend_entries(const Score& score, const Lyric* lyric, const Rendering& rendering,
                                        TimeMarks time_marks);

// The entries in cells of one width, as many to a row as `width` holds.
struct LegendPlan {
    std::vector<LegendEntry> entries;
    double cell_width = 0.0;
    std::size_t per_row = 1;
    double height = 0.0;  // of the section, its title included
};
LegendPlan plan_legend(std::vector<LegendEntry> entries, double width);

void put_legend(TextBuffer& out, const LegendPlan& plan, double x, double y);
void put_legend_rules(TextBuffer& out, Theme theme);

}  // namespace qs
