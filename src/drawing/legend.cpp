/*
 * Builds and writes, as SVG, the legend explaining the marks a chart picture uses. legend_entries
 * inspects the score, the lyric, the rendering's overlays and the time-mark mode, and lists in a
 * fixed order an entry for each kind of mark it finds. plan_legend lays the list out as a grid of
 * equal cells, and put_legend writes that grid, each cell a sample drawn by put_sample beside its
 * explanation. put_legend_rules supplies the font and colours.
 */
#include "drawing/legend.h"

#include <algorithm>
#include <cmath>

#include "drawing/glyphs.h"
#include "drawing/header.h"
#include "drawing/picture.h"

namespace qs {

namespace {

// Sizes and offsets in page units: each cell is SAMPLE_WIDTH of sample, then the explanation, then
// CELL_GAP, and rows sit ROW_HEIGHT apart.
constexpr double TITLE_SIZE = 16.0;
constexpr double TEXT_SIZE = 15.0;
constexpr double SAMPLE_SIZE = 14.0;
constexpr double SAMPLE_WIDTH = 150.0;  // the sample, then the explanation
constexpr double LINE_LENGTH = 36.0;
constexpr double ROW_HEIGHT = 28.0;
constexpr double FIRST_ROW = 34.0;  // below the section's top
constexpr double CELL_GAP = 28.0;

constexpr char LIGHT_RULES[] =
    ".legend .legend-text { fill: #37474F; }\n"
    ".legend .legend-title { fill: #17202A; font-weight: 700; }\n";
constexpr char DARK_RULES[] =
    ".legend .legend-text { fill: #B8C4CA; }\n"
    ".legend .legend-title { fill: #F5F7F8; font-weight: 700; }\n";

void sample_text(TextBuffer& out, double x, double baseline, std::string_view cls, std::string_view text) {
    put(out, "<text x=\"", Rounded{x}, "\" y=\"", Rounded{baseline}, "\" style=\"font-size: ", Rounded{SAMPLE_SIZE},
        "px; text-anchor: start\" class=\"", cls, "\">", Esc{text}, "</text>");
}

void sample_line(TextBuffer& out, double x, double y, std::string_view cls) {
    put(out, "<line x1=\"", Rounded{x}, "\" y1=\"", Rounded{y}, "\" x2=\"", Rounded{x + LINE_LENGTH}, "\" y2=\"",
        Rounded{y}, "\" class=\"", cls, "\"/>");
}

void sample_rect(TextBuffer& out, double x, double y, double width, double height, std::string_view cls) {
    put(out, "<rect x=\"", Rounded{x}, "\" y=\"", Rounded{y}, "\" width=\"", Rounded{width}, "\" height=\"",
        Rounded{height}, "\" class=\"", cls, "\"/>");
}

// The marks shown as a line and a text: the line's class, the text's class, the text.
struct LineSample {
    LegendMark mark;
    std::string_view line;
    std::string_view text_class;
    std::string_view text;
};
// Searched by put_sample; marks absent here are drawn by its switch. The texts are fixed examples,
// not chart values.
constexpr LineSample LINE_SAMPLES[] = {
    {LegendMark::bar_number, "bar-count-flag", "bar-count-text", "#12"},
    {LegendMark::tick_label, "tick-line", "tick-text", "/8"},
    {LegendMark::tempo, "event-flag", "event-text", "150 BPM"},
    {LegendMark::bar_length, "event-flag", "event-text", "3/4"},
    {LegendMark::event_text, "event-flag", "event-text", "SKILL"},
    {LegendMark::speed, "speed-line", "speed-text", "1.5x"},
    {LegendMark::time_mark, "time-mark-line", "time-mark-text", "1:30"},
};

// The sample of one mark, in a box from x, its text's baseline at `baseline`.
void put_sample(TextBuffer& out, LegendMark mark, double x, double baseline) {
    // A listed mark gets a stroke 5 above the baseline and its example text 8 past the stroke's
    // end.
    for (const LineSample& sample : LINE_SAMPLES) {
        if (sample.mark != mark) continue;
        sample_line(out, x, baseline - 5.0, sample.line);
        sample_text(out, x + LINE_LENGTH + 8.0, baseline, sample.text_class, sample.text);
        return;
    }
    switch (mark) {
        // Three nested boxes, each 3 in at the sides and 2 at top and bottom, painted outer to
        // inner so the duration box shows on top.
        case LegendMark::skill:
            sample_rect(out, x, baseline - 17.0, LINE_LENGTH + 40.0, 20.0, "skill-great");
            sample_rect(out, x + 3.0, baseline - 15.0, LINE_LENGTH + 34.0, 16.0, "skill-perfect");
            sample_rect(out, x + 6.0, baseline - 13.0, LINE_LENGTH + 28.0, 12.0, "skill-duration");
            break;
        case LegendMark::fever:
            sample_rect(out, x, baseline - 15.0, LINE_LENGTH + 40.0, 16.0, "fever-duration");
            break;
        case LegendMark::skill_score:
            sample_text(out, x, baseline, "skill-score", "+120.00%");
            break;
        case LegendMark::lyric:
            sample_text(out, x, baseline, "lyric-text", "lyric");
            break;
        default:
            break;
    }
}

// The callers' captureless lambdas convert to this function pointer.
bool has_event(const Score& score, bool (*test)(const Event&)) {
    return std::any_of(score.events.begin(), score.events.end(), test);
}

}  // namespace

// No active notes means no entries. Otherwise the bar number always comes first, and every other
// entry is added only when its check finds the mark.
std::vector<LegendEntry> legend_entries(const Score& score, const Lyric* lyric, const Rendering& rendering,
                                        TimeMarks time_marks) {
    std::vector<LegendEntry> entries;
    if (score.active_notes.empty()) return entries;
    entries.push_back({LegendMark::bar_number, "bar number, at the bar's line"});
    const bool ticks = std::any_of(score.active_notes.begin(), score.active_notes.end(), [&](NoteIndex i) {
        return tick_kind(score.notes, score.notes[i]) == TickKind::labelled;
    });
    if (ticks) entries.push_back({LegendMark::tick_label, "time to the next note (/4 = one beat, 3/8 = 1.5 beats)"});
    if (has_event(score, [](const Event& e) { return e.bpm.has_value(); })) {
        entries.push_back({LegendMark::tempo, "tempo (beats per minute) from here"});
    }
    if (has_event(score, [](const Event& e) { return e.bar_length.has_value(); })) {
        entries.push_back({LegendMark::bar_length, "beats in a bar from here"});
    }
    if (has_event(score, [](const Event& e) { return e.text.has_value() || e.section.has_value(); })) {
        entries.push_back({LegendMark::event_text, "chart event: skill, fever, section"});
    }
    if (has_event(score, [](const Event& e) { return e.speed.has_value(); })) {
        entries.push_back({LegendMark::speed, "scroll speed from here"});
    }
    bool skill = false, fever = false, score_text = false;
    // Rect overlays are told apart by class; any overlay that is not a rect counts as a score
    // text.
    for (const Overlay& item : rendering.overlays) {
        if (const auto* r = std::get_if<OverlayRect>(&item)) {
            skill |= r->cls == "skill-duration";
            fever |= r->cls == "fever-duration";
        } else {
            score_text = true;
        }
    }
    if (skill) entries.push_back({LegendMark::skill, "skill: 5 s, with its perfect and great margins"});
    if (fever) entries.push_back({LegendMark::fever, "fever, to its end"});
    if (score_text) entries.push_back({LegendMark::skill_score, "score bonus of the skill or fever"});
    if (lyric != nullptr && !lyric->words.empty()) entries.push_back({LegendMark::lyric, "lyrics, at their bar"});
    // The time-mark wording follows the mode; any other mode adds no entry.
    if (time_marks == TimeMarks::seconds) entries.push_back({LegendMark::time_mark, "time from the start (m:ss)"});
    if (time_marks == TimeMarks::bars) entries.push_back({LegendMark::time_mark, "time at the bar line (m:ss)"});
    return entries;
}

// All cells share the width of the widest explanation, estimated at TEXT_SIZE, plus the sample
// area and the gap. The column count is how many cells fit `width`, from 1 up to the entry count,
// and rows round up. Example: five entries, widest 300 and width 1000 give cells of 478, two per
// row, three rows and a height of 34 + 84 + 8 = 126.
LegendPlan plan_legend(std::vector<LegendEntry> entries, double width) {
    LegendPlan plan;
    plan.entries = std::move(entries);
    if (plan.entries.empty()) return plan;
    double widest = 0.0;
    for (const LegendEntry& e : plan.entries) widest = std::max(widest, text_width_em(e.text, NARROW_PLAIN) * TEXT_SIZE);
    plan.cell_width = SAMPLE_WIDTH + widest + CELL_GAP;
    plan.per_row = std::clamp<std::size_t>(static_cast<std::size_t>(std::floor(width / plan.cell_width)), 1,
                                           plan.entries.size());
    const std::size_t rows = (plan.entries.size() + plan.per_row - 1) / plan.per_row;
    plan.height = FIRST_ROW + ROW_HEIGHT * static_cast<double>(rows) + 8.0;
    return plan;
}

void put_legend(TextBuffer& out, const LegendPlan& plan, double x, double y) {
    // This also keeps the divisions by per_row below from running on a plan whose per_row
    // plan_legend never set.
    if (plan.entries.empty()) return;
    // The title's baseline sits 22 below the top, inside the FIRST_ROW band.
    put(out, "<g class=\"legend\"><text x=\"", Rounded{x}, "\" y=\"", Rounded{y + 22.0}, "\" style=\"font-size: ",
        Rounded{TITLE_SIZE}, "px; text-anchor: start\" class=\"legend-text legend-title\">Legend</text>");
    // Entries fill the grid row by row. Example with two per row: entry 3 is column 1, row 1, at x
    // plus one cell, with baseline y + 34 + 28 + 19 = y + 81.
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const double cx = x + plan.cell_width * static_cast<double>(i % plan.per_row);
        const double baseline = y + FIRST_ROW + ROW_HEIGHT * static_cast<double>(i / plan.per_row) + 19.0;
        put_sample(out, plan.entries[i].mark, cx, baseline);
        put(out, "<text x=\"", Rounded{cx + SAMPLE_WIDTH}, "\" y=\"", Rounded{baseline}, "\" style=\"font-size: ",
            Rounded{TEXT_SIZE}, "px; text-anchor: start\" class=\"legend-text\">", Esc{plan.entries[i].text},
            "</text>");
    }
    put(out, "</g>");
}

// The font rule is written for both themes before the theme's colours; sizeof - 1 leaves out each
// array's terminating null.
void put_legend_rules(TextBuffer& out, Theme theme) {
    put(out, ".legend text { font-family: ", FONT_STACK, "; }\n");
    out.append(theme == Theme::dark ? std::string_view(DARK_RULES, sizeof(DARK_RULES) - 1)
                                    : std::string_view(LIGHT_RULES, sizeof(LIGHT_RULES) - 1));
}

}  // namespace qs
