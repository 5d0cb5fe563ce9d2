#include "drawing/body.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "drawing/glyphs.h"

namespace qs {

namespace {

constexpr std::uint32_t NONE = static_cast<std::uint32_t>(-1);

// What every column of one rendering shares, built once and then only read: per-note
// tick kinds and tick partners, the slides with their bar extents, and the lyric
// words in bar order.
struct ChartIndex {
    struct Slide {
        NoteIndex head = NO_INDEX;
        bool tested = false;   // has a step the visibility walk looks at
        Fraction lo, hi;       // extent of those steps
        std::vector<std::uint32_t> positions;  // its active steps, as positions in active_notes
        std::uint32_t relays = 0;              // of those, the visible relays
    };

    bool active_sorted = true;                 // active_notes in bar order
    std::vector<TickKind> ticks;               // per position in active_notes
    std::vector<std::uint32_t> next_labelled;  // next labelled position with a greater bar
    std::vector<Slide> slides;
    std::vector<std::uint32_t> slides_by_lo;
    bool events_sorted = true;
    std::vector<const Event*> events_by_bar;  // the chart's events, stable by bar
    // Per position in events_by_bar, for events other than speed changes: the previous
    // such position (or NONE) and whether its bar is at most 1/16 before this one, so
    // that the columns group the chart's own events without fraction arithmetic.
    std::vector<std::uint32_t> previous_flag;
    std::vector<bool> near_previous_flag;
    std::vector<std::string> speed_texts;  // per position: a speed change's number, written once
    std::vector<std::uint32_t> words_by_bar;   // lyric word indices, stable by bar
};

// What the columns of one rendering, taken in order, carry from one to the next:
// answers filled as first asked, and the sweep over the slides.
struct ColumnCursor {
    std::vector<double> note_times;     // seconds by note index, NaN until asked
    std::vector<Fraction> tick_values;  // interval label value per position, once known
    std::vector<bool> tick_known;
    std::vector<double> event_times;    // seconds by position in events_by_bar, NaN until asked
    std::vector<double> beat_times;     // scratch: the beat lines of one bar
    std::size_t length_entry = SIZE_MAX;  // timing entry that answered the last bar length

    // Slides that may reach the current column, for columns taken in order.
    std::size_t sweep_next = 0;
    std::vector<std::uint32_t> sweep_open;
    std::int64_t sweep_start = INT64_MIN;
    std::int64_t sweep_end = INT64_MIN;

    ColumnCursor(const Score& score, const ChartIndex& index)
        : note_times(score.notes.size(), std::numeric_limits<double>::quiet_NaN()),
          tick_values(index.ticks.size(), Fraction()),
          tick_known(index.ticks.size(), false),
          event_times(index.events_by_bar.size(), std::numeric_limits<double>::quiet_NaN()) {}
};

// The step the visibility walk of a slide step starts from: its head.
NoteIndex walk_start(const std::vector<Note>& notes, NoteIndex v) {
    const auto& s = std::get<SlideStep>(notes[v]);
    if (s.head < notes.size() && std::holds_alternative<SlideStep>(notes[s.head])) return s.head;
    return v;
}

// Calls fn(bar) for every step of the slide that the visibility walk tests (the
// steps a slide passes through are passed over); fn returns true to stop.
template <class Fn>
void walk_tested(const std::vector<Note>& notes, NoteIndex head, Fn fn) {
    std::size_t budget = notes.size();  // links never cycle; this only bounds a damaged chart
    NoteIndex cur = head;
    while (cur < notes.size() && budget-- > 0) {
        const Note& n = notes[cur];
        if (!passes_through(notes, n) && fn(bar(n))) return;
        const auto* s = std::get_if<SlideStep>(&n);
        if (s == nullptr) return;
        cur = s->next;
    }
}

// Bar length of the timing state in effect at q (the state event_at reports).
Fraction bar_length_at(const TimingMap& timing, const Fraction& q, const ChartIndex& index, ColumnCursor& cursor) {
    if (!index.events_sorted) {
        const Event& e = event_at(timing, q);
        return e.bar_length ? *e.bar_length : from_integer(4);
    }
    const std::vector<TimingEntry>& table = timing.table;
    // Bars are asked in rising order, so the entry of the last question usually holds.
    std::size_t k = cursor.length_entry;
    const bool holds = k < table.size() && (k == 0 || !(q < table[k].state.bar)) &&
                       (k + 1 == table.size() || q < table[k + 1].state.bar);
    if (!holds) {
        auto it = std::upper_bound(table.begin(), table.end(), q,
                                   [](const Fraction& x, const TimingEntry& e) { return x < e.state.bar; });
        std::size_t count = static_cast<std::size_t>(it - table.begin());
        k = count > 0 ? count - 1 : 0;
        cursor.length_entry = k;
    }
    const Event& state = table[k].state;
    return state.bar_length ? *state.bar_length : from_integer(4);
}

std::int64_t ceiling(const Fraction& f) {
    std::int64_t fl = floor(f);
    return f.denominator == 1 ? fl : fl + 1;
}

// The layers stacked bottom to top.
void append_layers(const ColumnLayers& layers, TextBuffer& out) {
    for (const TextBuffer* b : {&layers.main, &layers.slides, &layers.taps, &layers.decorations}) {
        out.append(b->data(), b->size());
    }
    // Later arrows lie under earlier ones.
    for (std::size_t i = layers.flick_ends.size(); i-- > 0;) {
        const std::size_t from = i > 0 ? layers.flick_ends[i - 1] : 0;
        out.append(layers.flicks.data() + from, layers.flick_ends[i] - from);
    }
    out.append(layers.ticks.data(), layers.ticks.size());
    out.append(layers.speeds.data(), layers.speeds.size());
}

// Whether `b` is at most 1/16 after `a` (the gap within which event labels merge).
bool near_after(const Fraction& a, const Fraction& b) {
    return compare(Exact(b) - Exact(a), Exact(Fraction::raw(1, 16))) <= 0;
}

ChartIndex build_chart_index(const Score& score, const Lyric* lyric) {
    ChartIndex index;
    const std::vector<Note>& notes = score.notes;
    const std::vector<NoteIndex>& active = score.active_notes;
    const std::size_t n = active.size();
    index.ticks.assign(n, TickKind::none);
    std::vector<std::uint32_t> slide_of_head(notes.size(), NONE);

    for (std::size_t i = 0; i < n; ++i) {
        const NoteIndex idx = active[i];
        if (idx >= notes.size()) {
            index.active_sorted = false;
            continue;
        }
        const Note& note = notes[idx];
        index.ticks[i] = tick_kind(notes, note);
        if (i > 0 && active[i - 1] < notes.size() && bar(notes[active[i - 1]]) > bar(note)) {
            index.active_sorted = false;
        }
        if (!std::holds_alternative<SlideStep>(note)) continue;
        const NoteIndex head = walk_start(notes, idx);
        std::uint32_t id = slide_of_head[head];
        if (id == NONE) {
            id = static_cast<std::uint32_t>(index.slides.size());
            slide_of_head[head] = id;
            ChartIndex::Slide slide;
            slide.head = head;
            walk_tested(notes, head, [&](const Fraction& q) {
                if (!slide.tested) {
                    slide.lo = q;
                    slide.hi = q;
                    slide.tested = true;
                } else {
                    if (q < slide.lo) slide.lo = q;
                    if (q > slide.hi) slide.hi = q;
                }
                return false;
            });
            index.slides.push_back(std::move(slide));
        }
        index.slides[id].positions.push_back(static_cast<std::uint32_t>(i));
        if (note_type(note) == step_type::RELAY) ++index.slides[id].relays;
    }

    // Next labelled note with a greater bar, from the right; equal bars share an answer.
    index.next_labelled.assign(n, NONE);
    std::vector<std::uint32_t> next_raw(n, NONE);
    std::uint32_t last = NONE;
    for (std::size_t i = n; i-- > 0;) {
        next_raw[i] = last;
        if (index.ticks[i] == TickKind::labelled) last = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = n; i-- > 0;) {
        if (active[i] >= notes.size()) continue;
        const Fraction& p = bar(notes[active[i]]);
        std::uint32_t j = next_raw[i];
        while (j != NONE) {
            const int cmp = compare(bar(notes[active[j]]), p);
            if (cmp > 0) break;
            j = cmp == 0 ? index.next_labelled[j] : next_raw[j];
        }
        index.next_labelled[i] = j;
    }

    for (std::uint32_t id = 0; id < index.slides.size(); ++id) {
        if (index.slides[id].tested) index.slides_by_lo.push_back(id);
    }
    std::stable_sort(index.slides_by_lo.begin(), index.slides_by_lo.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return index.slides[a].lo < index.slides[b].lo; });

    for (std::size_t i = 1; i < score.events.size(); ++i) {
        if (score.events[i - 1].bar > score.events[i].bar) index.events_sorted = false;
    }
    index.events_by_bar.reserve(score.events.size());
    for (const Event& e : score.events) index.events_by_bar.push_back(&e);
    if (!index.events_sorted) {
        std::stable_sort(index.events_by_bar.begin(), index.events_by_bar.end(),
                         [](const Event* a, const Event* b) { return a->bar < b->bar; });
    }
    index.previous_flag.assign(index.events_by_bar.size(), NONE);
    index.near_previous_flag.assign(index.events_by_bar.size(), false);
    index.speed_texts.resize(index.events_by_bar.size());
    std::uint32_t previous = NONE;
    for (std::uint32_t i = 0; i < index.events_by_bar.size(); ++i) {
        const Event& e = *index.events_by_bar[i];
        if (e.speed) {
            index.speed_texts[i] = format_number(*e.speed);
            continue;
        }
        if (previous != NONE) {
            index.previous_flag[i] = previous;
            index.near_previous_flag[i] = near_after(index.events_by_bar[previous]->bar, e.bar);
        }
        previous = i;
    }

    if (lyric != nullptr) {
        index.words_by_bar.resize(lyric->words.size());
        for (std::uint32_t i = 0; i < index.words_by_bar.size(); ++i) index.words_by_bar[i] = i;
        std::stable_sort(index.words_by_bar.begin(), index.words_by_bar.end(), [&](std::uint32_t a, std::uint32_t b) {
            return lyric->words[a].bar < lyric->words[b].bar;
        });
    }
    return index;
}

// Positions in active_notes handled by the column, in list order.
std::vector<std::uint32_t> select_notes(const Score& score, const ChartIndex& index, ColumnCursor& cursor,
                                        std::int64_t start, std::int64_t end) {
    const std::vector<Note>& notes = score.notes;
    const std::vector<NoteIndex>& active = score.active_notes;
    const Fraction lo = from_integer(start - 1);
    const Fraction hi = from_integer(end + 1);
    std::vector<std::uint32_t> chosen;

    std::size_t first = 0;
    std::size_t last = active.size();
    if (index.active_sorted) {
        first = std::partition_point(active.begin(), active.end(), [&](NoteIndex i) { return bar(notes[i]) < lo; }) - active.begin();
        last = std::partition_point(active.begin() + first, active.end(), [&](NoteIndex i) { return bar(notes[i]) < hi; }) - active.begin();
    }
    for (std::size_t i = first; i < last; ++i) {
        if (active[i] >= notes.size()) continue;
        const Note& note = notes[active[i]];
        if (std::holds_alternative<SlideStep>(note)) continue;
        if (lo <= bar(note) && bar(note) < hi) chosen.push_back(static_cast<std::uint32_t>(i));
    }

    // Slides that may reach the column: their extents overlap it.
    if (start < cursor.sweep_start || end < cursor.sweep_end) {
        cursor.sweep_next = 0;
        cursor.sweep_open.clear();
    }
    cursor.sweep_start = start;
    cursor.sweep_end = end;
    while (cursor.sweep_next < index.slides_by_lo.size() &&
           index.slides[index.slides_by_lo[cursor.sweep_next]].lo < hi) {
        cursor.sweep_open.push_back(index.slides_by_lo[cursor.sweep_next++]);
    }
    std::erase_if(cursor.sweep_open, [&](std::uint32_t id) { return index.slides[id].hi < lo; });
    const std::size_t before = chosen.size();
    for (std::uint32_t id : cursor.sweep_open) {
        const ChartIndex::Slide& slide = index.slides[id];
        if (slide_reaches(notes, slide.head, start, end)) {
            chosen.insert(chosen.end(), slide.positions.begin(), slide.positions.end());
        }
    }
    if (chosen.size() != before) std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// Interval to the next labelled note, as a fraction of four beats.
Fraction tick_value(const Score& score, const TimingMap& timing, const ChartIndex& index, ColumnCursor& cursor,
                    std::uint32_t pos) {
    const std::vector<Note>& notes = score.notes;
    const std::vector<NoteIndex>& active = score.active_notes;
    const Fraction& p = bar(notes[active[pos]]);
    const std::uint32_t j = index.next_labelled[pos];
    const Fraction length = bar_length_at(timing, p, index, cursor);
    // The usual case in plain 64-bit fractions, the same steps as below while each fits.
    if (const auto rest = checked_add(from_integer(floor(p)), from_integer(1))) {
        std::optional<Fraction> d = checked_sub(*rest, p);
        if (d && j != NONE) {
            const Fraction& q = bar(notes[active[j]]);
            const std::optional<Fraction> gap = checked_sub(q, p);
            if (!gap) {
                d.reset();
            } else if (*gap <= Fraction::raw(1, 2) || (*gap <= from_integer(1) && floor(q) == floor(p))) {
                d = gap;
            }
        }
        if (d) {
            if (const auto scaled = checked_mul(*d, length)) {
                if (const auto quarter = checked_div(*scaled, from_integer(4))) return limit_denominator(*quarter, 100);
            }
        }
    }
    Exact d = Exact(from_integer(floor(p))) + Exact(from_integer(1)) - Exact(p);
    if (j != NONE) {
        const Fraction& q = bar(notes[active[j]]);
        const Exact gap = Exact(q) - Exact(p);
        if (compare(gap, Exact(Fraction::raw(1, 2))) <= 0 ||
            (compare(gap, Exact(from_integer(1))) <= 0 && floor(q) == floor(p))) {
            d = gap;
        }
    }
    const Exact value = limit_denominator(d * Exact(length) / Exact(from_integer(4)), 100);
    if (auto f = to_fraction(value)) return *f;
    return limit_denominator(from_float(to_float(value)), 100);
}

void draw_tick(ColumnContext& c, const ChartIndex& index, ColumnCursor& cursor, std::uint32_t pos, double xl) {
    const TickKind kind = index.ticks[pos];
    if (kind == TickKind::none) return;
    const DrawingOptions& o = c.options;
    const std::vector<Note>& notes = c.score.notes;
    const std::vector<NoteIndex>& active = c.score.active_notes;
    const double y = c.y(notes[active[pos]]);
    TextBuffer& out = c.layers.ticks;
    const IntText yt(round_even(y));
    if (kind == TickKind::plain) {
        put(out, "<line x1=\"", Rounded{static_cast<double>(o.margin_x) - o.tick_length}, "\" y1=\"", yt,
            "\" x2=\"", Rounded{xl}, "\" y2=\"", yt, "\" class=\"tick-line\"/>");
        return;
    }

    if (!cursor.tick_known[pos]) {
        cursor.tick_values[pos] = tick_value(c.score, c.timing, index, cursor, pos);
        cursor.tick_known[pos] = true;
    }
    const Fraction value = cursor.tick_values[pos];
    if (value.numerator == 0) return;
    put(out, "<line x1=\"", Rounded{static_cast<double>(o.margin_x) - o.tick_label_length}, "\" y1=\"", yt,
        "\" x2=\"", Rounded{xl}, "\" y2=\"", yt, "\" class=\"tick-line\"/><text x=\"", Rounded{o.margin_x - 4.0},
        "\" y=\"", Rounded{y - 2.0}, "\" class=\"tick-text\">");
    if (value.numerator != 1) append_int(out, value.numerator);
    put(out, '/', Int{value.denominator}, "</text>");
}

void draw_note(ColumnContext& c, NoteIndex idx) {
    const std::vector<Note>& notes = c.score.notes;
    const Note& v = notes[idx];
    if (std::holds_alternative<TapNote>(v)) {
        draw_tap_glyph(c, v);
        return;
    }
    if (std::holds_alternative<DirectionalNote>(v)) {
        draw_flick_arrow(c, v);
        draw_tap_glyph(c, v);
        return;
    }
    const auto& s = std::get<SlideStep>(v);
    const bool has_directional = linked(notes, s.directional) != nullptr;
    if (s.is_guide) {
        if (s.note_type == step_type::START) draw_slide(c, idx);
        if (const Note* tap = linked(notes, s.tap)) {
            draw_tap_glyph(c, *tap);
            if (has_directional) draw_flick_arrow(c, v);
        }
        return;
    }
    if (s.note_type == step_type::START) {
        draw_slide(c, idx);
        draw_tap_glyph(c, v);
    } else if (s.note_type == step_type::END) {
        if (has_directional) draw_flick_arrow(c, v);
        draw_tap_glyph(c, v);
    }
}

// One column being written: its context, its place and measures, and the
// rendering's index and cursor.
struct Column {
    ColumnContext& c;
    const ChartIndex& index;
    ColumnCursor& cursor;
    TextBuffer& main;  // the layers from the lane area to the lyrics go straight in
    double mx, lw, lanes_width;
    double cw, ch;        // column width and height
    std::int64_t xl, xr;  // left and right edge of the lanes
    Fraction lo, hi;      // bars start - 1 and end + 1
};

// Ticks and glyphs, into the upper layers.
void draw_notes(Column& k) {
    const Score& score = k.c.score;
    for (std::uint32_t pos : select_notes(score, k.index, k.cursor, k.c.start, k.c.end)) {
        draw_tick(k.c, k.index, k.cursor, pos, static_cast<double>(k.xl));
        draw_note(k.c, score.active_notes[pos]);
    }
}

void draw_background(Column& k) {
    const DrawingOptions& o = k.c.options;
    put(k.main, "<rect x=\"0\" y=\"0\" width=\"", Rounded{k.cw}, "\" height=\"", Rounded{k.ch},
        "\" class=\"background\"/><rect x=\"", Int{o.margin_x}, "\" y=\"0\" width=\"", Rounded{k.lanes_width},
        "\" height=\"", Rounded{k.ch}, "\" class=\"lane\"/>");
}

// The skill and fever overlay.
void draw_overlays(Column& k) {
    ColumnContext& c = k.c;
    const DrawingOptions& o = c.options;
    const Fraction fifth = from_float(0.2);
    const Fraction low_cut = from_integer(c.start) - fifth;
    const Fraction high_cut = from_integer(c.end) + fifth;
    const Fraction text_cut = from_integer(c.end) + Fraction::raw(1, 10);
    for (const Overlay& item : o.overlays) {
        if (const auto* r = std::get_if<OverlayRect>(&item)) {
            const Fraction& f = r->from > low_cut ? r->from : low_cut;
            const Fraction& t = r->to < high_cut ? r->to : high_cut;
            if (!(t > f)) continue;
            put(k.main, "<rect x=\"", Int{o.margin_x}, "\" y=\"", Rounded{c.y(t)}, "\" width=\"",
                Rounded{k.lanes_width}, "\" height=\"",
                Rounded{o.time_height * (float_time(c.timing, t) - float_time(c.timing, f))}, "\" class=\"",
                Esc{r->cls}, "\"/>");
        } else {
            const auto& t = std::get<OverlayText>(item);
            if (!(low_cut <= t.at && t.at < text_cut)) continue;
            const std::int64_t x = round_even(k.cw - 3.0);
            const std::int64_t yp = round_even(c.y(t.at));
            put(k.main, "<text x=\"", Int{x}, "\" y=\"", Int{yp}, "\" transform=\"rotate(-90, ", Int{x}, ", ",
                Int{yp}, ")\" class=\"", Esc{t.cls}, "\">", Esc{t.text}, "</text>");
        }
    }
}

void draw_lane_lines(Column& k) {
    const DrawingOptions& o = k.c.options;
    const std::int64_t ch_rounded = round_even(k.ch);
    for (std::int32_t i = 0; i <= o.lane_count; ++i) {
        const std::int64_t x = round_even(k.mx + k.lw * i);
        const IntText xt(x);
        put(k.main, "<line x1=\"", xt, "\" y1=\"0\" x2=\"", xt, "\" y2=\"", Int{ch_rounded},
            "\" class=\"lane-line\"/>");
    }
}

void draw_bar_lines(Column& k) {
    ColumnContext& c = k.c;
    std::vector<double>& beat_times = k.cursor.beat_times;
    std::string from, to;  // the same around every line's heights
    put(from, "<line x1=\"", Int{k.xl}, "\" y1=\"");
    put(to, "\" x2=\"", Int{k.xr}, "\" y2=\"");
    for (std::int64_t n = c.start; n <= c.end; ++n) {
        const Fraction at = from_integer(n);
        const IntText y(round_even(c.y(at)));
        put(k.main, std::string_view(from), y, std::string_view(to), y, "\" class=\"bar-line\"/>");
        const Fraction length = bar_length_at(c.timing, at, k.index, k.cursor);
        const std::int64_t beats = std::min(ceiling(length), MAX_BEAT_LINES_PER_BAR + 1);
        beat_float_times(c.timing, at, length, beats, beat_times);
        for (const double t : beat_times) {
            const IntText yb(round_even(c.y_of_time(t)));
            put(k.main, std::string_view(from), yb, std::string_view(to), yb, "\" class=\"beat-line\"/>");
        }
    }
}

// One mark of a column: a chart event (its position in events_by_bar) or the bare
// event of a bar of the column.
struct Mark {
    const Event* event;
    std::uint32_t position;  // NONE for a bare event
};

// The chart's events and a bare event at every bar, in bar order (a bare event
// before the chart's events at its bar): merged from the events put in order once.
void event_marks(Column& k, std::vector<Event>& bare, std::vector<Mark>& marks) {
    const std::vector<const Event*>& events = k.index.events_by_bar;
    bare.resize(static_cast<std::size_t>(k.c.end - k.c.start + 1));
    for (std::size_t i = 0; i < bare.size(); ++i) bare[i].bar = from_integer(k.c.start + static_cast<std::int64_t>(i));
    marks.clear();
    marks.reserve(bare.size() + events.size());
    std::size_t i = 0, j = 0;
    while (i < bare.size() || j < events.size()) {
        if (j == events.size() || (i < bare.size() && bare[i].bar <= events[j]->bar)) {
            marks.push_back({&bare[i++], NONE});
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

// Speed marks (into their layer) and flags; returns the groups of the other marks.
void draw_event_flags(Column& k, const std::vector<Mark>& marks, std::vector<MarkGroup>& groups) {
    ColumnContext& c = k.c;
    // The pieces between the heights are the same for every mark of the column.
    std::string speed_from, speed_to, speed_text, flag_to;
    put(speed_from, "<line x1=\"", Int{k.xl}, "\" y1=\"");
    put(speed_to, "\" x2=\"", Int{k.xr}, "\" y2=\"");
    put(speed_text, "\" class=\"speed-line\"/><text x=\"", Rounded{k.mx + k.lanes_width - 2.0}, "\" y=\"");
    put(flag_to, "\" x2=\"", Int{k.xl}, "\" y2=\"");
    std::vector<double>& times = k.cursor.event_times;
    groups.clear();
    std::uint32_t previous = NONE;  // index of the last mark grouped
    for (std::uint32_t m = 0; m < marks.size(); ++m) {
        const Event* e = marks[m].event;
        const std::uint32_t pos = marks[m].position;
        double y;
        if (pos != NONE) {
            double& t = times[pos];
            if (std::isnan(t)) t = float_time(c.timing, e->bar);
            y = c.y_of_time(t);
        } else {
            y = c.y(e->bar);
        }
        if (e->speed) {
            const IntText ys(round_even(y));
            put(c.layers.speeds, std::string_view(speed_from), ys, std::string_view(speed_to), ys,
                std::string_view(speed_text), Rounded{y - 2.0}, "\" class=\"speed-text\">",
                std::string_view(k.index.speed_texts[pos]), "x</text>");
            continue;
        }
        bool joins = false;
        if (previous != NONE) {
            const std::uint32_t before = marks[previous].position;
            joins = pos != NONE && before != NONE && k.index.previous_flag[pos] == before
                        ? k.index.near_previous_flag[pos]
                        : near_after(marks[previous].event->bar, e->bar);
        }
        if (joins) {
            groups.back().last = m;
        } else {
            groups.push_back({m, m});
        }
        previous = m;
        const bool marked = e->bpm || e->bar_length || e->section || e->text;
        const IntText yf(round_even(y));
        put(k.main, "<line x1=\"0\" y1=\"", yf, std::string_view(flag_to), yf,
            marked ? std::string_view("\" class=\"event-flag\"/>") : std::string_view("\" class=\"bar-count-flag\"/>"));
    }
}

void draw_event_labels(Column& k, const std::vector<Mark>& marks, const std::vector<MarkGroup>& groups) {
    ColumnContext& c = k.c;
    std::string label;
    for (const MarkGroup& group : groups) {
        const Fraction& p = marks[group.last].event->bar;
        if (!(k.lo <= p && p < k.hi)) continue;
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
        if (label.empty()) continue;
        const bool plain = !g.bpm && !g.bar_length && !g.section && !g.text && !g.speed;
        const double y = c.y(p);
        put(k.main, "<text x=\"", Rounded{k.mx + 8.0}, "\" y=\"", Rounded{y - 1.5 * k.lw},
            "\" transform=\"rotate(-90, ", Int{k.xl}, ", ", Rounded{y}, ")\" class=\"",
            plain ? "bar-count-text" : "event-text", "\">", Esc{label}, "</text>");
    }
}

// Speed marks, flags, then the labels of the merged groups.
void draw_events(Column& k) {
    std::vector<Event> bare;
    std::vector<Mark> marks;
    std::vector<MarkGroup> groups;
    event_marks(k, bare, marks);
    draw_event_flags(k, marks, groups);
    draw_event_labels(k, marks, groups);
}

void draw_lyrics(Column& k, const Lyric* lyric) {
    if (lyric == nullptr || k.index.words_by_bar.empty()) return;
    const auto& words = lyric->words;
    const auto& order = k.index.words_by_bar;
    auto first = std::lower_bound(order.begin(), order.end(), k.lo,
                                  [&](std::uint32_t w, const Fraction& x) { return words[w].bar < x; });
    auto last = std::lower_bound(first, order.end(), k.hi,
                                 [&](std::uint32_t w, const Fraction& x) { return words[w].bar < x; });
    std::vector<std::uint32_t> shown(first, last);
    std::sort(shown.begin(), shown.end());
    for (std::uint32_t w : shown) {
        const double y = k.c.y(words[w].bar);
        put(k.main, "<text x=\"", Int{k.xr}, "\" y=\"", Rounded{y + 16.0}, "\" transform=\"rotate(-90, ", Int{k.xr},
            ", ", Rounded{y}, ")\" class=\"lyric-text\">", Esc{words[w].text}, "</text>");
    }
}

}  // namespace

bool slide_reaches(const std::vector<Note>& notes, NoteIndex head, std::int64_t start, std::int64_t end) {
    const Fraction lo = from_integer(start - 1);
    const Fraction hi = from_integer(end + 1);
    bool below = false;
    bool handled = false;
    walk_tested(notes, head, [&](const Fraction& q) {
        if (lo <= q && q < hi) {
            handled = true;
            return true;
        }
        bool now_below = q < lo;
        if (!now_below && below) {
            // A jump from before the range to its far side crosses the whole column,
            // including a landing exactly on end + 1.
            if (q >= hi) {
                handled = true;
                return true;
            }
            now_below = true;
        }
        below = now_below;
        return false;
    });
    return handled;
}


double column_width(const DrawingOptions& options) {
    return static_cast<double>(options.lane_width) * options.lane_count + 2.0 * options.margin_x;
}

double column_height(const DrawingOptions& options, TimingMap& timing, std::int64_t start, std::int64_t end) {
    return options.time_height * (float_time(timing, from_integer(end)) - float_time(timing, from_integer(start))) +
           2.0 * options.margin_y;
}

struct ColumnWriter::State {
    const ChartIndex index;
    ColumnCursor cursor;
    ColumnLayers scratch;  // its buffers keep their room from one column to the next

    State(const Score& score, const Lyric* lyric) : index(build_chart_index(score, lyric)), cursor(score, index) {}
};

ColumnWriter::ColumnWriter(const DrawingOptions& options, const Score& score, TimingMap& timing, const Lyric* lyric)
    : options_(options), score_(score), timing_(timing), lyric_(lyric),
      state_(std::make_unique<State>(score, lyric)) {}

ColumnWriter::~ColumnWriter() = default;

std::vector<ColumnWriter::SlideLoad> ColumnWriter::slide_load(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& columns) const {
    // A slide reaches bars start..end when lo < end + 1 and hi >= start - 1; those with
    // hi < start - 1 also have lo < end + 1, so the load is a difference of two sums.
    const ChartIndex& index = state_->index;
    const std::vector<std::uint32_t>& by_lo = index.slides_by_lo;
    std::vector<std::uint32_t> by_hi = by_lo;
    std::sort(by_hi.begin(), by_hi.end(),
              [&](std::uint32_t a, std::uint32_t b) { return index.slides[a].hi < index.slides[b].hi; });
    std::vector<SlideLoad> loads(columns.size());
    SlideLoad opened, closed;
    std::size_t a = 0;
    std::size_t b = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Fraction lo = from_integer(columns[i].first - 1);
        const Fraction hi = from_integer(columns[i].second + 1);
        for (; a < by_lo.size() && index.slides[by_lo[a]].lo < hi; ++a) {
            opened.steps += index.slides[by_lo[a]].positions.size();
            opened.relays += index.slides[by_lo[a]].relays;
        }
        for (; b < by_hi.size() && index.slides[by_hi[b]].hi < lo; ++b) {
            closed.steps += index.slides[by_hi[b]].positions.size();
            closed.relays += index.slides[by_hi[b]].relays;
        }
        loads[i] = {opened.steps - closed.steps, opened.relays - closed.relays};
    }
    return loads;
}

void ColumnWriter::write(std::int64_t start, std::int64_t end, TextBuffer& out) {
    const DrawingOptions& o = options_;
    ColumnContext c(o, score_, timing_, start, end);
    c.note_times = &state_->cursor.note_times;
    ColumnLayers& layers = c.layers;
    layers = std::move(state_->scratch);
    for (TextBuffer* b : {&layers.main, &layers.slides, &layers.taps, &layers.decorations, &layers.flicks,
                          &layers.ticks, &layers.speeds}) {
        b->clear();
    }
    layers.flick_ends.clear();

    const double mx = o.margin_x;
    const double lanes_width = static_cast<double>(o.lane_width) * o.lane_count;
    Column k{c,
             state_->index,
             state_->cursor,
             out,
             mx,
             static_cast<double>(o.lane_width),
             lanes_width,
             column_width(o),
             column_height(o, timing_, start, end),
             round_even(mx),
             round_even(mx + lanes_width),
             from_integer(start - 1),
             from_integer(end + 1)};

    draw_notes(k);
    draw_background(k);
    draw_overlays(k);
    draw_lane_lines(k);
    draw_bar_lines(k);
    draw_events(k);
    draw_lyrics(k, lyric_);

    append_layers(layers, out);  // its own main layer is empty
    state_->scratch = std::move(layers);
}

}  // namespace qs
