#include "drawing/events.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "drawing/elements.h"
#include "text/unicode.h"

namespace qs {

namespace {

// One mark of a column: a chart event (its position in events_by_bar) or the bare
// event of a bar of the column.
struct Mark {
    const Event* event;
    std::uint32_t position;  // NO_POSITION for a bare event
};

// The chart's events and a bare event at every bar, in bar order (a bare event
// before the chart's events at its bar): merged from the events put in order once.
void event_marks(Column& column, std::vector<Event>& bare, std::vector<Mark>& marks) {
    const std::vector<const Event*>& events = column.index.events_by_bar;
    bare.resize(static_cast<std::size_t>(column.context.end - column.context.start + 1));
    for (std::size_t i = 0; i < bare.size(); ++i) {
        bare[i].bar = from_integer(column.context.start + static_cast<std::int64_t>(i));
    }
    marks.clear();
    marks.reserve(bare.size() + events.size());
    std::size_t i = 0, j = 0;
    while (i < bare.size() || j < events.size()) {
        if (j == events.size() || (i < bare.size() && bare[i].bar <= events[j]->bar)) {
            marks.push_back({&bare[i++], NO_POSITION});
        } else {
            marks.push_back({events[j], static_cast<std::uint32_t>(j)});
            ++j;
        }
    }
}

// A run of marks (other than speed changes) each at most 1/16 after the one before:
// they are labelled as one, at the bar of the last.
struct MarkGroup {
    std::uint32_t first;
    std::uint32_t last;  // indices into the column's marks
};

// The themed picture's speed mark: left out where its number would be cut by the
// column's ends, its number left out where it would cover another's.
void draw_fitted_speed(Column& column, double y, std::string_view number, std::string_view from,
                       std::string_view to) {
    TextRoom& room = *column.room;
    const double baseline = y - 2.0;
    if (baseline - SMALL_ASCENT < 0.0 || baseline + SMALL_DESCENT > column.height) return;
    const IntText ys(round_even(y));
    TextBuffer& out = column.context.layers.speeds;
    const double right = column.margin + column.lanes_width - 2.0;
    const TextRoom::Box box{right - small_text_width(number, SMALL_ADVANCE) - SMALL_ADVANCE, baseline - SMALL_ASCENT,
                            right, baseline + SMALL_DESCENT};
    if (!room.free(box)) {
        put(out, from, ys, to, ys, element::SPEED_LINE_END);
        return;
    }
    room.taken.push_back(box);
    put(out, from, ys, to, ys, element::SPEED_LINE_END, element::TEXT_X, Rounded{right}, element::TEXT_Y,
        Rounded{baseline}, element::SPEED_TEXT_CLASS, number, element::SPEED_TEXT_END);
}

// The seconds of the chart's event at `pos` in events_by_bar, kept once asked.
double event_time(Column& column, std::uint32_t pos) {
    double& t = column.cursor.event_times[pos];
    if (std::isnan(t)) {
        t = float_time_at(column.context.timing, column.index.events_by_bar[pos]->bar,
                          column.context.bar_entry);  // float_time's answer
    }
    return t;
}

// Speed marks (into their layer, in the themed picture) and flags, when `write`;
// returns the groups of the other marks.
void draw_event_flags(Column& column, const std::vector<Mark>& marks, std::vector<MarkGroup>& groups,
                      bool write = true) {
    ColumnContext& c = column.context;
    // The pieces between the heights are the same for every mark of the column.
    const ShortText speed_from(element::LINE_X1, Int{column.lanes_left}, element::LINE_Y1);
    const ShortText speed_to(element::LINE_X2, Int{column.lanes_right}, element::LINE_Y2);
    const ShortText flag_to(element::LINE_X2, Int{column.lanes_left}, element::LINE_Y2);
    groups.clear();
    groups.reserve(marks.size());  // at most one group per mark
    std::uint32_t previous = NO_POSITION;  // index of the last mark grouped
    for (std::uint32_t m = 0; m < marks.size(); ++m) {
        const Event* e = marks[m].event;
        const std::uint32_t pos = marks[m].position;
        if (e->speed) {
            // The plain picture's are written after the column's other layers.
            if (write && column.room != nullptr) {
                draw_fitted_speed(column, c.y_of_time(event_time(column, pos)), column.index.speed_texts[pos],
                                  speed_from.view(), speed_to.view());
            }
            continue;
        }
        bool joins = false;
        if (previous != NO_POSITION) {
            const std::uint32_t before = marks[previous].position;
            joins = pos != NO_POSITION && before != NO_POSITION && column.index.previous_flag[pos] == before
                        ? column.index.near_previous_flag[pos]
                        : near_after(marks[previous].event->bar, e->bar);
        }
        if (joins) {
            groups.back().last = m;
        } else {
            groups.push_back({m, m});
        }
        previous = m;
        if (!write) continue;
        const bool marked = e->bpm || e->bar_length || e->section || e->text;
        const double y = pos != NO_POSITION ? c.y_of_time(event_time(column, pos)) : c.y(e->bar);
        const IntText yf(round_even(y));
        put(column.main, element::LINE_X1, '0', element::LINE_Y1, yf, flag_to, yf,
            marked ? element::EVENT_FLAG_END : element::BAR_COUNT_FLAG_END);
    }
}

// The label of a group of marks (empty when it has none); `plain` when it only counts bars.
void group_label(const std::vector<Mark>& marks, const MarkGroup& group, std::string& label, bool& plain) {
    const Fraction& p = marks[group.last].event->bar;
    {
        // The group's marks merged in order, later values over earlier ones.
        Event g = *marks[group.first].event;
        for (std::uint32_t m = group.first + 1; m <= group.last; ++m) {
            if (!marks[m].event->speed) merge_event_into(g, *marks[m].event);
        }
        label.clear();
        auto separate = [&] {
            if (!label.empty()) label.append(", ");
        };
        if (p.denominator == 1) put(label, '#', Num{to_float(p)});
        if (g.bpm) {
            separate();
            put(label, Num{to_float(*g.bpm)}, " BPM");
        }
        if (g.bar_length) {
            separate();
            put(label, Num{to_float(*g.bar_length)}, "/4");
        }
        // Parts are joined even when empty, as a list join would.
        bool any = !label.empty();
        for (const std::optional<std::string>* part : {&g.section, &g.text}) {
            if (!*part) continue;
            if (any) label.append(", ");
            label.append(**part);
            any = true;
        }
        plain = !g.bpm && !g.bar_length && !g.section && !g.text && !g.speed;
    }
}

void draw_event_labels(Column& column, const std::vector<Mark>& marks, const std::vector<MarkGroup>& groups) {
    ColumnContext& c = column.context;
    std::string label;
    bool plain = false;
    for (const MarkGroup& group : groups) {
        const Fraction& p = marks[group.last].event->bar;
        if (!(column.first_bar <= p && p < column.end_bar)) continue;
        group_label(marks, group, label, plain);
        if (label.empty()) continue;
        const double y = c.y(p);
        put(column.main, "<text x=\"", Rounded{column.margin + 8.0}, "\" y=\"", Rounded{y - 1.5 * column.lane_width},
            "\" transform=\"rotate(-90, ", Int{column.lanes_left}, ", ", Rounded{y}, ")\" class=\"",
            plain ? "bar-count-text" : "event-text", "\">", Esc{label}, "</text>");
    }
}

// Where the themed picture's label of a mark at `y` starts: above its flag and clear of
// the tick label there, or below the flag when the column's top would cut it, or
// wherever the column holds it whole.
double label_start(const Column& column, double y, double length) {
    double start = y - SMALL_ASCENT - 4.0;
    if (start - length < 2.0) start = y + 6.0 + length;
    return std::clamp(start, std::min(length + 2.0, column.height - 2.0), column.height - 2.0);
}

// The baseline of the themed picture's event labels (they are turned to run upward, so
// their glyphs reach left of it).
double label_baseline(const Column& column) { return static_cast<double>(column.lanes_left) - 27.0; }

}  // namespace

double small_text_width(std::string_view text, double advance) {
    double width = 0.0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t ch = text::decode(text, pos);
        width += text::is_wide(ch) ? 1.5 * advance : text::is_combining(ch) ? 0.0 : advance;
    }
    return width;
}

void place_event_labels(Column& column) {
    TextRoom& room = *column.room;
    std::vector<Event> bare;
    std::vector<Mark> marks;
    std::vector<MarkGroup> groups;
    event_marks(column, bare, marks);
    draw_event_flags(column, marks, groups, false);
    std::string label;
    bool plain = false;
    const double x = label_baseline(column);
    for (const MarkGroup& group : groups) {
        const Fraction& p = marks[group.last].event->bar;
        if (!(column.first_bar <= p && p < column.end_bar)) continue;
        const double y = column.context.y(p);
        // A mark beyond the column's ends is not shown, nor is its label.
        if (y < 0.0 || y > column.height) continue;
        group_label(marks, group, label, plain);
        if (label.empty()) continue;
        const double length = small_text_width(label, SMALL_BOLD_ADVANCE);
        double start = label_start(column, y, length);
        // Labels come upward; one that would cover the one before starts above it.
        if (!room.labels.empty()) {
            const TextRoom::Box& before = room.taken.back();
            if (start + 3.0 > before.top) start = before.top - 3.0;
        }
        if (start - length < 0.0) continue;
        room.taken.push_back({x - SMALL_ASCENT, start - length, x + SMALL_DESCENT, start});
        room.labels.push_back({start, label, plain});
    }
}

void draw_speed_marks(Column& column, TextBuffer& out) {
    if (column.room != nullptr) return;  // in the speed layer already
    const ChartIndex& index = column.index;
    const ShortText from(element::LINE_X1, Int{column.lanes_left}, element::LINE_Y1);
    const ShortText to(element::LINE_X2, Int{column.lanes_right}, element::LINE_Y2);
    const ShortText text(element::SPEED_LINE_END, element::TEXT_X, Rounded{column.margin + column.lanes_width - 2.0},
                         element::TEXT_Y);
    for (std::uint32_t pos = 0; pos < index.events_by_bar.size(); ++pos) {
        if (!index.events_by_bar[pos]->speed) continue;
        const double y = column.context.y_of_time(event_time(column, pos));
        const IntText ys(round_even(y));
        put(out, from, ys, to, ys, text, Rounded{y - 2.0}, element::SPEED_TEXT_CLASS,
            std::string_view(index.speed_texts[pos]), element::SPEED_TEXT_END);
    }
}

void draw_events(Column& column) {
    std::vector<Event> bare;
    std::vector<Mark> marks;
    std::vector<MarkGroup> groups;
    event_marks(column, bare, marks);
    draw_event_flags(column, marks, groups);
    if (column.room == nullptr) {
        draw_event_labels(column, marks, groups);
        return;
    }
    const double x = label_baseline(column);
    for (const TextRoom::Label& l : column.room->labels) {
        put(column.main, "<text x=\"", Rounded{x}, "\" y=\"", Rounded{l.start}, "\" transform=\"rotate(-90, ", Rounded{x},
            ", ", Rounded{l.start}, ")\" class=\"", l.plain ? "bar-count-text" : "event-text", "\">", Esc{l.text},
            "</text>");
    }
}

}  // namespace qs
