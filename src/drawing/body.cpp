/*
 * Draws one column of the chart page, a span of whole bars, as SVG text. ColumnWriter builds a
 * ChartIndex and a ColumnCursor once in its State and reuses them, with scratch layer buffers, for
 * every column it writes. The cursor caches bar-length lookups, tick values, note times and beat
 * times across calls. write reserves room for event labels when texts are fitted, then draws notes
 * into layers, the background, overlays, lane and bar lines, events and lyrics. It finishes with
 * slides, taps and the remaining layers. slide_load and note_images scan the same columns to
 * estimate drawing work and to list the images a page uses.
 */
#include "drawing/body.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "drawing/column.h"
#include "drawing/elements.h"
#include "drawing/events.h"
#include "drawing/glyphs.h"

namespace qs {

namespace {

// Bar length of the timing state in effect at q (the state event_at reports).
Fraction bar_length_at(const TimingMap& timing, const Fraction& q, const ChartIndex& index, ColumnCursor& cursor) {
    // Without sorted events the cached table cannot be searched by bar, so each question goes to
    // event_at.
    if (!index.events_sorted) {
        const Event& e = event_at(timing, q);
        return e.bar_length ? *e.bar_length : from_integer(4);
    }
    const std::vector<TimingEntry>& table = timing.table;
    // Bars are asked in rising order, so the entry of the last question usually holds.
    std::size_t k = cursor.length_entry;
    // The cached entry holds when q is at or past its bar and before the next entry's bar, or it
    // is the last entry; entry 0 also accepts earlier bars.
    const bool holds = k < table.size() && (k == 0 || !(q < table[k].state.bar)) &&
                       (k + 1 == table.size() || q < table[k + 1].state.bar);
    if (!holds) {
        // Otherwise upper_bound finds the first entry whose bar is after q; the one before it is
        // in effect, or entry 0 when q precedes every entry, and the cursor keeps it for the next
        // question.
        auto it = std::upper_bound(table.begin(), table.end(), q,
                                   [](const Fraction& x, const TimingEntry& e) { return x < e.state.bar; });
        std::size_t count = static_cast<std::size_t>(it - table.begin());
        k = count > 0 ? count - 1 : 0;
        cursor.length_entry = k;
    }
    const Event& state = table[k].state;
    // A state with no bar length counts as 4.
    return state.bar_length ? *state.bar_length : from_integer(4);
}

// Relies on a normalised fraction in which a whole number has denominator 1: for 7/2 floor is 3
// and the result 4, for 3/1 it is 3.
std::int64_t ceiling(const Fraction& f) {
    std::int64_t fl = floor(f);
    return f.denominator == 1 ? fl : fl + 1;
}

// The layers stacked bottom to top.
void append_layers(const ColumnLayers& layers, TextBuffer& out) {
    // These four buffers go first, so their contents lie beneath the arrows, ticks and speed marks
    // appended after them.
    for (const TextBuffer* b : {&layers.main, &layers.slides, &layers.taps, &layers.decorations}) {
        out.append(b->data(), b->size());
    }
    // Later arrows lie under earlier ones.
    for (std::size_t i = layers.flick_ends.size(); i-- > 0;) {
        // flick_ends[i] is the end offset of arrow i in flicks, so arrow i spans from the previous
        // end; with ends {10, 25}, bytes 10 to 25 are written before bytes 0 to 10.
        const std::size_t from = i > 0 ? layers.flick_ends[i - 1] : 0;
        out.append(layers.flicks.data() + from, layers.flick_ends[i] - from);
    }
    out.append(layers.ticks.data(), layers.ticks.size());
    out.append(layers.speeds.data(), layers.speeds.size());
}

// num / den in lowest terms with a positive denominator (den != 0); nothing when the
// sign cannot be moved.
std::optional<Fraction> lowest_terms(std::int64_t num, std::int64_t den) {
    constexpr std::int64_t LOWEST = std::numeric_limits<std::int64_t>::min();
    // The minimum value is refused because negating it, here or in the gcd argument, would
    // overflow.
    if (num == LOWEST || den == LOWEST) return std::nullopt;
    // A negative denominator moves its sign to the numerator: 6 / -4 becomes -6 / 4, and gcd 2
    // then gives -3/2.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const std::uint64_t g = gcd_u64(static_cast<std::uint64_t>(num < 0 ? -num : num), static_cast<std::uint64_t>(den));
    return Fraction::raw(num / static_cast<std::int64_t>(g), den / static_cast<std::int64_t>(g));
}

// tick_value's answer in plain 64-bit steps on unreduced pairs, one gcd at the end;
// nothing when a step does not fit (the value is then formed the longer way).
std::optional<Fraction> quick_tick_value(const Fraction& p, const Fraction* q, const Fraction& length) {
    std::int64_t after = 0, top = 0, dn = 0, dd = p.denominator;
    // The rest of p's bar: (floor(p) + 1) - p.
    const std::int64_t fp = floor(p);
    // dn/dd is the rest of p's bar over p's denominator: ((floor(p) + 1) * p.den - p.num) / p.den.
    if (add_overflows(fp, 1, after) || mul_overflows(after, p.denominator, top) ||
        sub_overflows(top, p.numerator, dn)) {
        return std::nullopt;
    }
    if (q != nullptr) {
        std::int64_t a = 0, b = 0, gn = 0, gd = 0, twice = 0;
        // gn/gd is the gap q - p over the product of the two denominators, which is positive, so
        // the comparisons below need no division.
        if (mul_overflows(q->numerator, p.denominator, a) || mul_overflows(p.numerator, q->denominator, b) ||
            sub_overflows(a, b, gn) || mul_overflows(q->denominator, p.denominator, gd) ||
            mul_overflows(gn, 2, twice)) {
            return std::nullopt;
        }
        // twice <= gd means gap <= 1/2, and gn <= gd means gap <= 1; the gap replaces the rest of
        // the bar when it is at most half a bar, or at most one bar with q in p's bar. For p = 1/4
        // and q = 1/2 the rest is 3/4, the gap 2/8, and 4 <= 8, so the gap is used.
        if (twice <= gd || (gn <= gd && floor(*q) == fp)) {
            dn = gn;
            dd = gd;
        }
    }
    std::int64_t num = 0, den = 0, four = 0;
    if (mul_overflows(dn, length.numerator, num) || mul_overflows(dd, length.denominator, den) ||
        mul_overflows(den, 4, four)) {
        return std::nullopt;
    }
    // The value is d * length / 4 reduced once: the example with length 4 gives 8/32, which
    // becomes 1/4, then is limited to denominators up to 100.
    const std::optional<Fraction> value = lowest_terms(num, four);
    if (!value) return std::nullopt;
    return limit_denominator(*value, 100);
}

// Interval to the next labelled note, as a fraction of four beats.
Fraction tick_value(const Score& score, const TimingMap& timing, const ChartIndex& index, ColumnCursor& cursor,
                    std::uint32_t pos) {
    const std::vector<Note>& notes = score.notes;
    const std::vector<NoteIndex>& active = score.active_notes;
    const Fraction& p = bar(notes[active[pos]]);
    // next_labelled gives the position of the next labelled note, or NO_POSITION, in which case
    // the interval is the rest of p's bar.
    const std::uint32_t j = index.next_labelled[pos];
    const Fraction length = bar_length_at(timing, p, index, cursor);
    // Three ways compute this value, unreduced 64-bit pairs, then checked Fraction arithmetic,
    // then Exact, each tried only when the one before it fails to fit.
    if (const auto quick = quick_tick_value(p, j != NO_POSITION ? &bar(notes[active[j]]) : nullptr, length)) {
        return *quick;
    }
    // The usual case in plain 64-bit fractions, the same steps as below while each fits.
    if (const auto rest = checked_add(from_integer(floor(p)), from_integer(1))) {
        std::optional<Fraction> d = checked_sub(*rest, p);
        if (d && j != NO_POSITION) {
            const Fraction& q = bar(notes[active[j]]);
            const std::optional<Fraction> gap = checked_sub(q, p);
            // A gap that does not fit abandons this way entirely rather than falling back to the
            // rest of the bar.
            if (!gap) {
                d.reset();
            } else if (*gap <= Fraction::raw(1, 2) || (*gap <= from_integer(1) && floor(q) == floor(p))) {
                d = gap;
            }
        }
        if (d) {
            if (const auto scaled = checked_mul(*d, length)) {
                // This way's answer is returned only when both the product and the division by 4
                // fit.
                if (const auto quarter = checked_div(*scaled, from_integer(4))) return limit_denominator(*quarter, 100);
            }
        }
    }
    Exact d = Exact(from_integer(floor(p))) + Exact(from_integer(1)) - Exact(p);
    if (j != NO_POSITION) {
        const Fraction& q = bar(notes[active[j]]);
        const Exact gap = Exact(q) - Exact(p);
        if (compare(gap, Exact(Fraction::raw(1, 2))) <= 0 ||
            (compare(gap, Exact(from_integer(1))) <= 0 && floor(q) == floor(p))) {
            d = gap;
        }
    }
    const Exact value = limit_denominator(d * Exact(length) / Exact(from_integer(4)), 100);
    if (auto f = to_fraction(value)) return *f;
    // When the exact value does not fit a Fraction, it goes through a double and is limited again,
    // so the label is approximate.
    return limit_denominator(from_float(to_float(value)), 100);
}

// The themed picture: whether a tick label at `y` stands whole in the column, clear of the
// event labels and of the tick label before it; it is then taken.
bool tick_label_fits(TextRoom& room, const ColumnContext& c, const DrawingOptions& o, const Fraction& value,
                     double y) {
    std::string text;
    // A numerator of 1 is left out, so 1/4 is measured as "/4", the same text draw_tick writes.
    if (value.numerator != 1) append_int(text, value.numerator);
    put(text, '/', Int{value.denominator});
    const double right = o.margin_x - 4.0;
    const double baseline = y - 2.0;
    // The box is right-aligned at margin_x - 4, with its baseline 2 above the tick's y.
    const TextRoom::Box box{right - small_text_width(text, SMALL_ADVANCE), baseline - SMALL_ASCENT, right,
                            baseline + SMALL_DESCENT};
    const double height = column_height(o, c.timing, c.start, c.end);
    // A label that would stick out above or below the column is refused.
    if (box.top < 0.0 || box.bottom > height) return false;
    // last_tick holds the top of the label taken before; a new label whose bottom lies below that
    // top is refused.
    if (room.any_tick && box.bottom > room.last_tick) return false;
    if (!room.free(box)) return false;
    room.any_tick = true;
    room.last_tick = box.top;
    return true;
}

// The places every tick line of a column shares, written once per column.
struct TickTexts {
    // Rounded x coordinates shared by every tick line and label of a column, formatted once rather
    // than for each tick.
    IntText plain_x1, labelled_x1, x2, label_x;
    TickTexts(const DrawingOptions& o, double xl)
        : plain_x1(round_even(static_cast<double>(o.margin_x) - o.tick_length)),
          labelled_x1(round_even(static_cast<double>(o.margin_x) - o.tick_label_length)),
          x2(round_even(xl)),
          label_x(round_even(o.margin_x - 4.0)) {}
};

void draw_tick(ColumnContext& c, const ChartIndex& index, ColumnCursor& cursor, std::uint32_t pos,
               const TickTexts& texts, TextRoom* room, TextBuffer& out) {
    const TickKind kind = index.ticks[pos];
    // none draws nothing, plain draws a short line, and labelled draws a longer line with its
    // value when there is one to show.
    if (kind == TickKind::none) return;
    const DrawingOptions& o = c.options;
    const std::vector<Note>& notes = c.score.notes;
    const std::vector<NoteIndex>& active = c.score.active_notes;
    const double y = c.y(notes[active[pos]]);
    const IntText yt(round_even(y));
    if (kind == TickKind::plain) {
        put(out, "<line x1=\"", texts.plain_x1, "\" y1=\"", yt, "\" x2=\"", texts.x2, "\" y2=\"", yt,
            "\" class=\"tick-line\"/>");
        return;
    }

    // The value is computed once per position and kept in the cursor, so later columns and the
    // plain-tick pass reuse it.
    if (!cursor.tick_known[pos]) {
        cursor.tick_values[pos] = tick_value(c.score, c.timing, index, cursor, pos);
        cursor.tick_known[pos] = true;
    }
    const Fraction value = cursor.tick_values[pos];
    // A zero interval draws neither line nor label.
    if (value.numerator == 0) return;
    // In the themed picture a label that does not fit still gets its long line, only without text.
    if (room != nullptr && !tick_label_fits(*room, c, o, value, y)) {
        put(out, "<line x1=\"", texts.labelled_x1, "\" y1=\"", yt, "\" x2=\"", texts.x2, "\" y2=\"", yt,
            "\" class=\"tick-line\"/>");
        return;
    }
    put(out, "<line x1=\"", texts.labelled_x1, "\" y1=\"", yt, "\" x2=\"", texts.x2, "\" y2=\"", yt,
        "\" class=\"tick-line\"/><text x=\"", texts.label_x, "\" y=\"", Rounded{y - 2.0}, "\" class=\"tick-text\">");
    if (value.numerator != 1) append_int(out, value.numerator);
    put(out, '/', Int{value.denominator}, "</text>");
}

void draw_note(ColumnContext& c, NoteIndex idx) {
    // Taps are queued for drawing after the main layer, flick arrows are drawn into their layer at
    // once, and slides are recorded by their first step for draw_slide.
    visit_note_marks(
        c.score.notes, idx, [&](const Note& n) { c.layers.tap_notes.push_back(&n); },
        [&](const Note& n) { draw_flick_arrow(c, n); },
        [&](NoteIndex first) { c.layers.slide_starts.push_back(first); });
}

// Glyphs, into the upper layers, and the themed picture's ticks (which keep off the
// texts placed before them) into theirs.
void draw_notes(Column& column) {
    const Score& score = column.context.score;
    const ColumnContext& c = column.context;
    const TickTexts texts(c.options, static_cast<double>(column.lanes_left));
    for (std::uint32_t pos : select_notes(score, column.index, column.cursor.sweep, c.start, c.end)) {
        // Ticks are drawn here only for the themed picture, so their labels claim room in note
        // order, after the event labels.
        if (column.room != nullptr) {
            draw_tick(column.context, column.index, column.cursor, pos, texts, column.room, column.context.layers.ticks);
        }
        draw_note(column.context, score.active_notes[pos]);
    }
}

// The plain picture's ticks of the notes draw_notes took, into `out` (their layer follows
// the flick arrows').
void draw_plain_ticks(Column& column, TextBuffer& out) {
    if (column.room != nullptr) return;  // in the tick layer already
    const TickTexts texts(column.context.options, static_cast<double>(column.lanes_left));
    // sweep.chosen holds the positions select_notes chose in draw_notes, so the same notes get
    // their ticks.
    for (std::uint32_t pos : column.cursor.sweep.chosen) {
        draw_tick(column.context, column.index, column.cursor, pos, texts, nullptr, out);
    }
}

void draw_background(Column& column) {
    const DrawingOptions& o = column.context.options;
    put(column.main, "<rect x=\"0\" y=\"0\" width=\"", Rounded{column.width}, "\" height=\"", Rounded{column.height},
        "\" class=\"background\"/><rect x=\"", Int{o.margin_x}, "\" y=\"0\" width=\"", Rounded{column.lanes_width},
        "\" height=\"", Rounded{column.height}, "\" class=\"lane\"/>");
}

// The skill and fever overlay.
void draw_overlays(Column& column, const std::vector<Overlay>& overlays) {
    ColumnContext& c = column.context;
    const DrawingOptions& o = c.options;
    // Rectangles are clipped a fifth of a bar beyond the column at each end; texts are kept from a
    // fifth below the start to a tenth past the end.
    const Fraction fifth = from_float(0.2);
    const Fraction low_cut = from_integer(c.start) - fifth;
    const Fraction high_cut = from_integer(c.end) + fifth;
    const Fraction text_cut = from_integer(c.end) + Fraction::raw(1, 10);
    for (const Overlay& item : overlays) {
        if (const auto* r = std::get_if<OverlayRect>(&item)) {
            const Fraction& f = r->from > low_cut ? r->from : low_cut;
            const Fraction& t = r->to < high_cut ? r->to : high_cut;
            // A rectangle wholly outside the clipped range is dropped.
            if (!(t > f)) continue;
            // Its top is the y of the later clipped bar, and its height the time between the two
            // clipped bars scaled by time_height.
            put(column.main, "<rect x=\"", Int{o.margin_x}, "\" y=\"", Rounded{c.y(t)}, "\" width=\"",
                Rounded{column.lanes_width}, "\" height=\"",
                Rounded{o.time_height * (float_time(c.timing, t) - float_time(c.timing, f))}, "\" class=\"",
                Esc{r->cls}, "\"/>");
        } else {
            const auto& t = std::get<OverlayText>(item);
            if (!(low_cut <= t.at && t.at < text_cut)) continue;
            std::int64_t x = round_even(column.width - 3.0);
            std::int64_t yp = round_even(c.y(t.at));
            if (column.room != nullptr) {
                // The themes draw it smaller, off the lyrics and whole: from its skill's
                // start upward, or from where the column holds it.
                const double y = c.y(t.at);
                // Themed texts whose position falls outside the column are dropped.
                if (y < 0.0 || y > column.height) continue;
                const double length = small_text_width(t.text, SKILL_SCORE_ADVANCE);
                x = round_even(column.width - 5.0);
                // y is clamped so the rotated text, which runs upward from y, stays inside: with
                // height 500 and length 40 it is kept between 42 and 498.
                yp = round_even(std::clamp(y, std::min(length + 2.0, column.height - 2.0), column.height - 2.0));
            }
            put(column.main, "<text x=\"", Int{x}, "\" y=\"", Int{yp}, "\" transform=\"rotate(-90, ", Int{x}, ", ",
                Int{yp}, ")\" class=\"", Esc{t.cls}, "\">", Esc{t.text}, "</text>");
        }
    }
}

void draw_lane_lines(Column& column) {
    const DrawingOptions& o = column.context.options;
    const std::int64_t ch_rounded = round_even(column.height);
    // lane_count + 1 lines bound the lanes, so 12 lanes get 13 lines.
    for (std::int32_t i = 0; i <= o.lane_count; ++i) {
        const std::int64_t x = round_even(column.margin + column.lane_width * i);
        const IntText xt(x);
        put(column.main, element::LINE_X1, xt, element::LINE_Y1, '0', element::LINE_X2, xt, element::LINE_Y2,
            Int{ch_rounded}, element::LANE_LINE_END);
    }
}

void draw_bar_lines(Column& column) {
    ColumnContext& c = column.context;
    std::vector<double>& beat_times = column.cursor.beat_times;
    // The same around every line's heights.
    const ShortText from(element::LINE_X1, Int{column.lanes_left}, element::LINE_Y1);
    const ShortText to(element::LINE_X2, Int{column.lanes_right}, element::LINE_Y2);
    // Every whole bar from start to end inclusive gets a bar line followed by its beat lines.
    for (std::int64_t n = c.start; n <= c.end; ++n) {
        const Fraction at = from_integer(n);
        const IntText y(round_even(c.y(at)));
        put(column.main, from, y, to, y, element::BAR_LINE_END);
        const Fraction length = bar_length_at(c.timing, at, column.index, column.cursor);
        // The beat count is the bar length rounded up and capped at MAX_BEAT_LINES_PER_BAR + 1, so
        // a bar of 7/2 gets 4 and a huge bar length cannot draw without limit.
        const std::int64_t beats = std::min(ceiling(length), MAX_BEAT_LINES_PER_BAR + 1);
        // beat_times is a vector kept in the cursor and refilled for each bar, so its storage is
        // reused.
        beat_float_times(c.timing, at, length, beats, c.bar_entry, beat_times);
        for (const double t : beat_times) {
            const IntText yb(round_even(c.y_of_time(t)));
            put(column.main, from, yb, to, yb, element::BEAT_LINE_END);
        }
    }
}

// The themed picture: whether a word at `y` (it runs upward from 16 below) stands whole in
// the column, clear of the words before it; it is then taken.
bool lyric_fits(Column& column, std::string_view word, double y) {
    TextRoom& room = *column.room;
    const double x = static_cast<double>(column.lanes_right) + 16.0;
    const double length = small_text_width(word, SMALL_ADVANCE);
    // Rotated text runs upward, so its box spans the word's length above y + 16, and the ascent
    // and descent around x.
    const TextRoom::Box box{x - SMALL_ASCENT, y + 16.0 - length, x + SMALL_DESCENT, y + 16.0};
    if (box.top < 0.0 || box.bottom > column.height || !room.free(box)) return false;
    // A fitting word reserves its box, so later words keep off it.
    room.taken.push_back(box);
    return true;
}

void draw_lyrics(Column& column, const Lyric* lyric) {
    if (lyric == nullptr || column.index.words_by_bar.empty()) return;
    const auto& words = lyric->words;
    const auto& order = column.index.words_by_bar;
    // words_by_bar orders word indices by bar; the two lower_bounds select the words from
    // first_bar up to, but not including, end_bar.
    auto first = std::lower_bound(order.begin(), order.end(), column.first_bar,
                                  [&](std::uint32_t w, const Fraction& x) { return words[w].bar < x; });
    auto last = std::lower_bound(first, order.end(), column.end_bar,
                                 [&](std::uint32_t w, const Fraction& x) { return words[w].bar < x; });
    std::vector<std::uint32_t> shown(first, last);
    // Sorting by index restores lyric order, so in the themed picture earlier words claim room
    // first.
    std::sort(shown.begin(), shown.end());
    for (std::uint32_t w : shown) {
        const double y = column.context.y(words[w].bar);
        if (column.room != nullptr && !lyric_fits(column, words[w].text, y)) continue;
        put(column.main, "<text x=\"", Int{column.lanes_right}, "\" y=\"", Rounded{y + 16.0},
            "\" transform=\"rotate(-90, ", Int{column.lanes_right},
            ", ", Rounded{y}, ")\" class=\"lyric-text\">", Esc{words[w].text}, "</text>");
    }
}

}  // namespace

double column_width(const DrawingOptions& options) {
    // The lanes plus a margin on each side: 12 lanes of 16 with margins of 32 give 256.
    return static_cast<double>(options.lane_width) * options.lane_count + 2.0 * options.margin_x;
}

double column_height(const DrawingOptions& options, TimingMap& timing, std::int64_t start, std::int64_t end) {
    // The time between the column's first and last bar, scaled by time_height, plus a margin above
    // and below.
    return options.time_height * (float_time(timing, from_integer(end)) - float_time(timing, from_integer(start))) +
           2.0 * options.margin_y;
}

struct ColumnWriter::State {
    // Built once from the score and lyric and read by every column.
    const ChartIndex index;
    ColumnCursor cursor;
    ColumnLayers scratch;  // its buffers keep their room from one column to the next
    GlyphTexts glyph_texts;

    // index is declared before cursor, so it is built first and the cursor can be made from it.
    State(const Score& score, const Lyric* lyric) : index(build_chart_index(score, lyric)), cursor(score, index) {}
};

ColumnWriter::ColumnWriter(const DrawingOptions& options, const Score& score, TimingMap& timing, const Lyric* lyric,
                           const Rendering& rendering)
    : options_(options), score_(score), timing_(timing), lyric_(lyric), rendering_(rendering),
      state_(std::make_unique<State>(score, lyric)) {}

ColumnWriter::~ColumnWriter() = default;

namespace {

// A slide's own steps, or what the walks from its starts pass when that is more (its
// starts share steps with other slides).
std::uint64_t steps_drawn(const ChartIndex::Slide& slide) {
    // A walk that passes n links covers n + 1 steps.
    return std::max<std::uint64_t>(slide.steps, slide.drawn.links + 1);
}
std::uint64_t relays_drawn(const ChartIndex::Slide& slide) {
    return std::max<std::uint64_t>(slide.relays, slide.drawn.relays);
}

}  // namespace

std::vector<ColumnWriter::SlideLoad> ColumnWriter::slide_load(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& columns) const {
    // A slide reaches bars start..end when lo < end + 1 and hi >= start - 1; those with
    // hi < start - 1 also have lo < end + 1, so the load is a difference of two sums.
    const ChartIndex& index = state_->index;
    const std::vector<std::uint32_t>& by_lo = index.slides_by_lo;
    // by_lo orders slides by lo; this copy, sorted by hi, lets both ends be swept with
    // forward-only positions.
    std::vector<std::uint32_t> by_hi = by_lo;
    std::sort(by_hi.begin(), by_hi.end(),
              [&](std::uint32_t a, std::uint32_t b) { return index.slides[a].hi < index.slides[b].hi; });
    std::vector<SlideLoad> loads(columns.size());
    SlideLoad opened, closed;
    std::size_t a = 0;
    std::size_t b = 0;
    // a and b never move back, so the columns must come in rising order of both start and end.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Fraction lo = from_integer(columns[i].first - 1);
        const Fraction hi = from_integer(columns[i].second + 1);
        for (; a < by_lo.size() && index.slides[by_lo[a]].lo < hi; ++a) {
            opened.steps += steps_drawn(index.slides[by_lo[a]]);
            opened.relays += relays_drawn(index.slides[by_lo[a]]);
        }
        for (; b < by_hi.size() && index.slides[by_hi[b]].hi < lo; ++b) {
            closed.steps += steps_drawn(index.slides[by_hi[b]]);
            closed.relays += relays_drawn(index.slides[by_hi[b]]);
        }
        // Slides starting before end + 1, minus those ending before start - 1, are the ones
        // reaching this column.
        loads[i] = {opened.steps - closed.steps, opened.relays - closed.relays};
    }
    return loads;
}

std::vector<std::string> ColumnWriter::note_images(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& columns) const {
    const std::vector<Note>& notes = score_.notes;
    std::vector<std::string> names;
    auto add = [&](const ImageName& name) {
        // Each name is kept once, in the order first met; the search is linear in the names so
        // far.
        if (std::find(names.begin(), names.end(), name.view()) == names.end()) names.emplace_back(name.view());
    };
    // A column's images stand in its layers: the trace marks among the taps, the
    // relay markers among the decorations, then the flick arrows, last drawn first.
    std::vector<ImageName> taps, relays, flicks;
    // A sweep of its own, so listing images leaves the writer's cursor untouched.
    SlideSweep sweep;
    for (const auto& [start, end] : columns) {
        taps.clear();
        relays.clear();
        flicks.clear();
        for (std::uint32_t pos : select_notes(score_, state_->index, sweep, start, end)) {
            visit_note_marks(
                notes, score_.active_notes[pos],
                [&](const Note& n) {
                    const TapLook look = tap_look(notes, n);
                    if (look.shown && look.trace) taps.push_back(trace_image(look));
                },
                [&](const Note& n) {
                    if (const FlickLook look = flick_look(notes, n); look.shown) flicks.push_back(flick_image(look));
                },
                [&](NoteIndex first) {
                    walk_slide(notes, first, [&](const Note&, const SlideStep&, const Note&,
                                                 const std::vector<const Note*>& passed) {
                        for (const Note* relay : passed) relays.push_back(relay_image(notes, *relay));
                    });
                });
        }
        for (const ImageName& name : taps) add(name);
        for (const ImageName& name : relays) add(name);
        // Flicks are taken in reverse, matching append_layers, which writes later arrows first.
        for (auto it = flicks.rbegin(); it != flicks.rend(); ++it) add(*it);
    }
    return names;
}

void ColumnWriter::write(std::int64_t start, std::int64_t end, TextBuffer& out) {
    const DrawingOptions& o = options_;
    ColumnContext c(o, score_, timing_, start, end);
    c.note_times = &state_->cursor.note_times;
    c.embed_note_art = rendering_.embed_note_art;
    c.glyph_texts = &state_->glyph_texts;
    ColumnLayers& layers = c.layers;
    // The scratch layers are moved in so their buffers keep their capacity, then cleared of the
    // last column's text; they are moved back at the end.
    layers = std::move(state_->scratch);
    for (TextBuffer* b : {&layers.main, &layers.slides, &layers.taps, &layers.decorations, &layers.flicks,
                          &layers.ticks, &layers.speeds}) {
        b->clear();
    }
    layers.flick_ends.clear();
    layers.slide_starts.clear();
    layers.tap_notes.clear();

    const double mx = o.margin_x;
    const double lanes_width = static_cast<double>(o.lane_width) * o.lane_count;
    Column column{c,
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
    TextRoom room;
    // With fit_texts, event labels are placed first, so tick labels and lyrics keep clear of them.
    if (rendering_.fit_texts) {
        column.room = &room;
        place_event_labels(column);
    }

    // draw_notes runs first so the slide starts and taps it gathers are ready; in SVG, whatever is
    // written later is painted over what came before.
    draw_notes(column);
    draw_background(column);
    draw_overlays(column, rendering_.overlays);
    draw_lane_lines(column);
    draw_bar_lines(column);
    draw_events(column);
    draw_lyrics(column, lyric_);
    // The slide and tap layers follow the main one: written in place, not copied there.
    for (NoteIndex first : layers.slide_starts) draw_slide(c, first, out);
    for (const Note* n : layers.tap_notes) draw_tap_glyph(c, *n, out);

    append_layers(layers, out);  // its own main, slide and tap layers are empty
    // The plain picture's ticks and speed marks, the last layers, are written in place.
    draw_plain_ticks(column, out);
    draw_speed_marks(column, out);
    // Moved back so the next column reuses the same buffers.
    state_->scratch = std::move(layers);
}

}  // namespace qs
