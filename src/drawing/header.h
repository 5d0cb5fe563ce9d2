// The header that tells the chart (PictureExtras::header_facts): the title shrunk or
// wrapped to its room, the subtitle, artist and designer, the difficulty and level as a
// badge, the tempo, length and combo, and the credit line on a row of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/text_forms.h"
#include "facts/facts.h"

namespace qs {

enum class Theme;

// Rough advance of a text in the fonts the themes ask for, in em, for laying texts out
// before a browser measures them: generous, so that a text laid out by it is not wider.
inline constexpr double NARROW_BOLD = 0.66;
inline constexpr double NARROW_PLAIN = 0.6;

// A text broken into lines at one size.
struct FittedLines {
    std::vector<std::string> lines;
    double size = 0.0;
};

// The largest whole size from `largest` down to `smallest` at which the text fits `room`
// in at most `max_lines` lines; at `smallest`, as many lines as it takes, so that no
// part is ever cut. Lines break at spaces, around wide (East Asian) characters, and
// inside a word that is longer than a line.
FittedLines fit_lines(std::string_view text, double room, double largest, double smallest, std::size_t max_lines,
                      double narrow);

// "1,234".
std::string grouped_int(std::int64_t value);
// "150" or "150 (120–180)": the main tempo, and the range when the tempo changes.
std::string tempo_text(const TempoFacts& bpm);

// One row of the header: texts of one class, one after the other; a badge may start it.
struct HeaderRow {
    std::string cls;  // the text's classes
    FittedLines text;
    double gap = 0.0;  // space kept above the row
    std::string badge;        // the difficulty and level, when the row starts with the badge
    std::string badge_class;  // "badge badge-expert" ...
    double badge_size = 0.0;
    double badge_width = 0.0;
};

struct FactHeader {
    std::vector<HeaderRow> rows;
    double height = 0.0;  // from the top of the first row to the bottom of the last
};

// The header's rows for a chart with these facts, in `room` page units of width.
FactHeader plan_fact_header(const ChartFacts& facts, std::string_view credit, double room);
// Writes the rows at x, the first row's top at `top` (a group of class "header-facts").
void put_fact_header(TextBuffer& out, const FactHeader& header, double x, double top);
// The header's rules for the style element (colours by theme).
void put_header_rules(TextBuffer& out, Theme theme);

}  // namespace qs
