/*
 * Writes one column's note glyphs into its layers as SVG text: tap bars, trace marks, flick
 * arrows, relay markers and slide outlines. tap_look, flick_look, tick_kind and is_critical decide
 * what a note shows from its own type and the taps and directionals it links to. The draw
 * functions turn that into element text. ColumnContext turns bars and note seconds into heights,
 * remembering the last bar's seconds and, when note_times is shared, each note's seconds. Numbers
 * and image openers that repeat across notes are kept in GlyphTexts on the first ask, and later
 * notes append the kept text.
 */
#include "drawing/glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

#include "drawing/text_forms.h"

namespace qs {

namespace {

// Type tests on a linked note; false for none.
bool is_trace(const Note* n) { return n != nullptr && tap_type::is_trace(note_type(*n)); }
bool is_hidden(const Note* n) { return n != nullptr && tap_type::is_hidden(note_type(*n)); }
bool critical_type(const Note* n) { return n != nullptr && tap_type::is_critical(note_type(*n)); }

// The tap of a directional note, or nullptr when n is none or not a directional.
const Note* tap_of_directional(const std::vector<Note>& notes, const Note* n) {
    if (n == nullptr) return nullptr;
    const auto* d = std::get_if<DirectionalNote>(n);
    return d != nullptr ? linked(notes, d->tap) : nullptr;
}

// A step counts as critical when its own linked tap is critical, or when the tap of its linked
// directional is.
bool step_critical(const std::vector<Note>& notes, const SlideStep& s) {
    return critical_type(linked(notes, s.tap)) ||
           critical_type(tap_of_directional(notes, linked(notes, s.directional)));
}

using Segment = SlideSegment;

}  // namespace

// end_time is computed once from bar b, so every height is measured down from the column's top.
// The member plain_image_source shadows the function of the same name, hence the qs:: qualifier.
ColumnContext::ColumnContext(const DrawingOptions& o, const Score& s, TimingMap& t, std::int64_t a, std::int64_t b)
    : options(o),
      score(s),
      timing(t),
      start(a),
      end(b),
      end_time(float_time(t, from_integer(b))),
      plain_image_source(qs::plain_image_source(o)) {}

// bar_entry is passed to float_time_at on every call and carries the timing entry from the last
// ask into the next one.
double ColumnContext::y(const Fraction& p) {
    // float_time's answer, from the entry's line where it holds (no cache to look up).
    return options.time_height * (end_time - float_time_at(timing, p, bar_entry)) + options.margin_y;
}

double ColumnContext::y_first(const Note& n) {
    // Without shared note_times, each ask goes back to the timing map for the note's bar.
    if (note_times == nullptr) return y(bar(n));
    // The slot is found by the note's offset in score.notes, so n must be an element of that
    // vector. NaN in the slot means not yet computed.
    double& t = (*note_times)[static_cast<std::size_t>(&n - score.notes.data())];
    if (std::isnan(t)) {
        // Notes come in bar order, and chords and slide steps share bars.
        const Fraction& p = bar(n);
        // Consecutive notes on the same bar, such as a chord or a slide step and its tap, reuse
        // memo_time without asking the timing map again.
        if (!(memo_known && memo_bar == p)) {
            memo_bar = p;
            memo_time = float_time_at(timing, p, memo_entry);
            memo_known = true;
        }
        t = memo_time;
    }
    return y_of_time(t);
}

// A tap is critical by its own type, and a directional by its linked tap. A slide step is critical
// by its own links or else by those of its head step. Only one level of head is followed.
bool is_critical(const std::vector<Note>& notes, const Note& n) {
    if (std::holds_alternative<TapNote>(n)) return critical_type(&n);
    if (const auto* d = std::get_if<DirectionalNote>(&n)) return critical_type(linked(notes, d->tap));
    const auto& s = std::get<SlideStep>(n);
    if (step_critical(notes, s)) return true;
    const Note* head = linked(notes, s.head);
    const auto* hs = head != nullptr ? std::get_if<SlideStep>(head) : nullptr;
    return hs != nullptr && step_critical(notes, *hs);
}

// The order of the tests matters. For a non-guide step, a hidden tap gives plain even when the
// step is a relay, and an invisible relay gives plain before any trace test can give none.
TickKind tick_kind(const std::vector<Note>& notes, const Note& n) {
    if (std::holds_alternative<TapNote>(n)) {
        if (is_trace(&n)) return TickKind::none;
        if (is_hidden(&n)) return TickKind::plain;
        return TickKind::labelled;
    }
    if (const auto* d = std::get_if<DirectionalNote>(&n)) {
        const Note* tap = linked(notes, d->tap);
        return tap == nullptr || !is_trace(tap) ? TickKind::labelled : TickKind::none;
    }
    const auto& s = std::get<SlideStep>(n);
    const Note* tap = linked(notes, s.tap);
    const Note* dir = linked(notes, s.directional);
    // Ordinary slide steps: hidden tap → plain, invisible relay → plain, trace tap or trace
    // directional tap → none, relay → none, otherwise labelled.
    if (!s.is_guide) {
        if (is_hidden(tap)) return TickKind::plain;
        if (s.note_type == step_type::INVISIBLE_RELAY) return TickKind::plain;
        if (is_trace(tap) || is_trace(tap_of_directional(notes, dir))) return TickKind::none;
        if (s.note_type == step_type::RELAY) return TickKind::none;
        return TickKind::labelled;
    }
    // Guide steps are labelled only through a visible, non-trace tap. Otherwise the directional
    // decides: none at all gives plain without a tap and none with a trace tap.
    if (is_hidden(tap)) return TickKind::plain;
    if (tap != nullptr && !is_trace(tap) && !is_hidden(tap)) return TickKind::labelled;
    if (dir == nullptr) return tap == nullptr ? TickKind::plain : TickKind::none;
    const auto* d = std::get_if<DirectionalNote>(dir);
    // A directional link that is not a DirectionalNote gives no tick. A directional without a tap
    // is labelled, and one with a trace tap gets none.
    if (d == nullptr) return TickKind::none;
    const Note* dtap = linked(notes, d->tap);
    if (dtap == nullptr) return TickKind::labelled;
    return is_trace(dtap) ? TickKind::none : TickKind::labelled;
}

namespace {

// Pieces of the element text, used both by the writers and by the size functions, so that computed
// sizes match what is written.
constexpr std::string_view USE_ART_OPEN = "<use href=\"#";
constexpr std::string_view IMAGE_OPEN = "<image href=\"";
constexpr std::string_view RELAY_NAME = "notes_long_among";
constexpr std::string_view RELAY_CRITICAL_NAME = "notes_long_among_crtcl";
constexpr std::string_view PLACE_X = " x=\"";
constexpr std::string_view PLACE_Y = "\" y=\"";
constexpr std::string_view PLACE_WIDTH = "\" width=\"";
constexpr std::string_view PLACE_HEIGHT = "\" height=\"";
constexpr std::string_view PLACE_END = "\"/>";

}  // namespace

// Pieces that would run past the 64-byte buffer are cut off, and nothing signals it.
ImageName& ImageName::add(std::string_view piece) {
    const std::size_t n = std::min(piece.size(), sizeof(text_) - size_);
    std::memcpy(text_ + size_, piece.data(), n);
    size_ += n;
    return *this;
}

// Only 0..9 are padded, so 3 → "03" and 12 → "12". Negatives are written as they are, so -1 →
// "-1". write_int returns the end of the digits it wrote.
ImageName& ImageName::add_size_index(std::int32_t index) {
    if (index >= 0 && index < 10) add("0");
    char digits[20];
    return add(std::string_view(digits, static_cast<std::size_t>(write_int(digits, index) - digits)));
}

// True only when every byte is at least 0x20 and none is &, <, > or ". Bytes of 0x80 and above
// pass because of the unsigned cast, and empty texts pass.
bool plain_image_source(const DrawingOptions& options) {
    auto plain = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char ch) {
            const auto u = static_cast<unsigned char>(ch);
            return u >= 0x20 && ch != '&' && ch != '<' && ch != '>' && ch != '"';
        });
    };
    return plain(options.note_host) && plain(options.note_asset_extension);
}

// There are three forms: a reference to embedded art, a file reference written raw, and a file
// reference whose host and extension go through Esc.
void put_note_image(TextBuffer& out, const DrawingOptions& options, bool embed, std::string_view name,
                    bool plain_source) {
    if (embed) {
        put(out, USE_ART_OPEN, ART_SYMBOL_ID, name, '"');
    } else if (plain_source) {
        put(out, IMAGE_OPEN, std::string_view(options.note_host), '/', name, '.',
            std::string_view(options.note_asset_extension), '"');
    } else {
        put(out, IMAGE_OPEN, Esc{options.note_host}, '/', name, '.', Esc{options.note_asset_extension}, '"');
    }
}

std::uint64_t note_image_size(const DrawingOptions& options, bool embed, std::uint64_t name_size) {
    // The trailing + 1 counts the closing quote. In the file form, the other two + 1 terms count
    // the '/' and the '.'.
    if (embed) return USE_ART_OPEN.size() + ART_SYMBOL_ID.size() + name_size + 1;
    return IMAGE_OPEN.size() + options.note_host.size() + 1 + name_size + 1 + options.note_asset_extension.size() + 1;
}

// x, y and lane are the lengths of the numbers' texts, not the numbers. lane is counted twice
// because it is both the width and the height.
std::uint64_t relay_marker_size(const DrawingOptions& options, bool embed, std::uint64_t x, std::uint64_t y,
                                std::uint64_t lane) {
    return note_image_size(options, embed, RELAY_NAME.size()) + PLACE_X.size() + x + PLACE_Y.size() + y +
           PLACE_WIDTH.size() + lane + PLACE_HEIGHT.size() + lane + PLACE_END.size();
}

// Hidden taps, and steps whose tap is hidden, return early with shown false. A directional's tap
// is not tested for being hidden.
TapLook tap_look(const std::vector<Note>& notes, const Note& n) {
    TapLook look;
    const bool is_tap = std::holds_alternative<TapNote>(n);
    look.directional = std::holds_alternative<DirectionalNote>(n);
    const auto* step = std::get_if<SlideStep>(&n);
    if (is_tap) {
        if (is_hidden(&n)) return look;
        look.trace = is_trace(&n);
    } else if (look.directional) {
        look.trace = is_trace(linked(notes, std::get<DirectionalNote>(n).tap));
    } else {
        const Note* tap = linked(notes, step->tap);
        if (is_hidden(tap)) return look;
        look.trace = is_trace(tap) || is_trace(tap_of_directional(notes, linked(notes, step->directional)));
    }
    look.shown = true;
    look.critical = is_critical(notes, n);
    // Symbols: trace gives 5 if critical, 6 if directional, else 4. Otherwise, critical gives 0,
    // directional 3 and tap 2. A step gives 3 if it is an END with a directional, else 1.
    if (look.trace) {
        look.symbol = look.critical ? 5 : look.directional ? 6 : 4;
    } else if (look.critical) {
        look.symbol = 0;
    } else if (look.directional) {
        look.symbol = 3;
    } else if (is_tap) {
        look.symbol = 2;
    } else {
        look.symbol = step->note_type == step_type::END && linked(notes, step->directional) != nullptr ? 3 : 1;
    }
    return look;
}

ImageName trace_image(const TapLook& look) {
    return ImageName().add(look.critical      ? "notes_friction_among_crtcl"
                           : look.directional ? "notes_friction_among_flick"
                                              : "notes_friction_among_long");
}

// Taps never get an arrow. Steps get one only with a linked directional and a tap that is not
// hidden, and curve types show no arrow.
FlickLook flick_look(const std::vector<Note>& notes, const Note& n) {
    FlickLook look;
    if (const auto* directional = std::get_if<DirectionalNote>(&n)) {
        look.direction = directional->note_type;
    } else if (const auto* step = std::get_if<SlideStep>(&n)) {
        if (is_hidden(linked(notes, step->tap))) return look;
        const Note* dir = linked(notes, step->directional);
        if (dir == nullptr) return look;
        look.direction = note_type(*dir);
    } else {
        return look;
    }
    if (directional_type::is_curve(look.direction)) return look;
    look.shown = true;
    // The width is clamped at 6, so width 3 → index 3 and width 8 → index 6, which keeps the index
    // below FLICK_SIZES for widths of 0 and above.
    look.size_index = width(n) <= 5 ? width(n) : 6;
    look.critical = is_critical(notes, n);
    return look;
}

ImageName flick_image(const FlickLook& look) {
    ImageName name;
    // For example, critical, index 3 and slanted give "notes_flick_arrow_crtcl_03_diagonal".
    // Non-critical, index 12 and not slanted give "notes_flick_arrow_12".
    name.add("notes_flick_arrow").add(look.critical ? "_crtcl_" : "_").add_size_index(look.size_index);
    return name.add(directional_type::is_slanted(look.direction) ? "_diagonal" : "");
}

ImageName relay_image(const std::vector<Note>& notes, const Note& relay) {
    return ImageName().add(is_critical(notes, relay) ? RELAY_CRITICAL_NAME : RELAY_NAME);
}

namespace {

// The text of `value(key)` from `texts` when the key is kept there (written on the first
// ask), else written into `spare`.
template <class Value>
const IntText& kept_text(GlyphTexts* kept, std::array<IntText, GlyphTexts::SPAN> GlyphTexts::*texts,
                         std::array<bool, GlyphTexts::SPAN> GlyphTexts::*known, std::int32_t key, IntText& spare,
                         Value&& value) {
    // Keys outside 0..SPAN-1, or no kept table, recompute into the caller's spare every time. The
    // returned reference then lives only as long as spare.
    if (kept == nullptr || key < 0 || key >= GlyphTexts::SPAN) {
        spare = IntText(round_even(value()));
        return spare;
    }
    const auto k = static_cast<std::size_t>(key);
    IntText& text = ((*kept).*texts)[k];
    if (!((*kept).*known)[k]) {
        text = IntText(round_even(value()));
        ((*kept).*known)[k] = true;
    }
    return text;
}

// Writes the opener of a note image: kept in `slot` (written on the first ask) when
// there is one, else written in place.
template <class Name>
void put_kept_image(ColumnContext& c, TextBuffer& out, std::string* slot, Name&& name) {
    // An empty slot means not yet written. name is only called when its text is needed, so each
    // slot builds its name at most once.
    if (slot == nullptr) {
        put_note_image(out, c.options, c.embed_note_art, name().view(), c.plain_image_source);
        return;
    }
    if (slot->empty()) {
        TextBuffer text;
        put_note_image(text, c.options, c.embed_note_art, name().view(), c.plain_image_source);
        slot->assign(text.data(), text.size());
    }
    out.append(slot->data(), slot->size());
}

}  // namespace

void draw_tap_glyph(ColumnContext& c, const Note& n) { draw_tap_glyph(c, n, c.layers.taps); }

// When the look is a trace, its square mark is written first, and the bar's <use> element follows
// it in out.
void draw_tap_glyph(ColumnContext& c, const Note& n, TextBuffer& out) {
    const TapLook look = tap_look(c.score.notes, n);
    if (!look.shown) return;
    const DrawingOptions& o = c.options;
    const double lane_width = o.lane_width;
    const double margin = o.margin_x;
    const std::int32_t first_lane = lane(n);
    const std::int32_t lanes = width(n);
    const double y = c.y(n);
    if (look.trace) {
        // The trace mark is 0.75 lane wide and centred on the note's lanes. For lane 4, width 2,
        // lane_width 10 and margin 0, the centre is (4 + 1 − 2) × 10 = 30 and x = 30 − 3.75 =
        // 26.25.
        const double size = 0.75 * lane_width;
        put_kept_image(c, out,
                       c.glyph_texts != nullptr
                           ? &c.glyph_texts->trace_open[look.critical ? 0 : look.directional ? 1 : 2]
                           : nullptr,
                       [&] { return trace_image(look); });
        put(out, " x=\"", Rounded{(first_lane + lanes / 2.0 - 2.0) * lane_width + margin - size / 2.0}, "\" y=\"",
            Rounded{y - size / 2.0}, "\" width=\"", Rounded{size}, "\" height=\"", Rounded{size}, "\"/>");
    }
    // The height is lane_width × 56/64 × 2, which is 1.75 lanes. The bar starts half a lane left
    // of its first lane and is lanes + 1 wide. With lane 4, width 2 and lane_width 10, it spans
    // 15..45 around lane edges 20..40.
    const double height = lane_width / 64.0 * 56.0 * 2.0;
    IntText spare_x, spare_width, spare_height;
    // x depends only on first_lane and the width only on lanes, so caching them by those keys
    // holds as long as glyph_texts belongs to one set of options.
    const IntText& x = kept_text(c.glyph_texts, &GlyphTexts::tap_x, &GlyphTexts::tap_x_known, first_lane, spare_x,
                                 [&] { return (first_lane - 2.5) * lane_width + margin; });
    const IntText& w = kept_text(c.glyph_texts, &GlyphTexts::tap_width, &GlyphTexts::tap_width_known, lanes,
                                 spare_width, [&] { return lane_width * (lanes + 1.0); });
    const IntText* h = &spare_height;
    if (c.glyph_texts == nullptr) {
        spare_height = IntText(round_even(height));
    } else {
        if (!c.glyph_texts->tap_height) c.glyph_texts->tap_height.emplace(round_even(height));
        h = &*c.glyph_texts->tap_height;
    }
    // The symbol id is notes-K-W, for example notes-2-3 for a plain tap three lanes wide.
    put(out, "<use href=\"#notes-", Int{look.symbol}, '-', Int{lanes}, "\" x=\"", x, "\" y=\"",
        Rounded{y - height / 2.0}, "\" width=\"", w, "\" height=\"", *h, "\"/>");
}

void draw_flick_arrow(ColumnContext& c, const Note& n) {
    const FlickLook look = flick_look(c.score.notes, n);
    if (!look.shown) return;
    const DrawingOptions& o = c.options;
    const std::int32_t first_lane = lane(n);
    const std::int32_t lanes = width(n);
    const double size = o.flick_arrow_size;
    const auto measure = [&](double& height, double& wide) {
        // Both sizes grow as the 0.75 power of the index. At index 3, height ≈ 2^0.75 × size ≈
        // 1.68 size, and width ≈ 1.5 × (3.5/3)^0.75 × size ≈ 1.68 size.
        height = size * std::pow((look.size_index + 3.0) / 3.0, 0.75);
        wide = size * 1.5 * std::pow((look.size_index + 0.5) / 3.0, 0.75);
    };
    double height = 0.0, wide = 0.0;
    if (GlyphTexts* kept = c.glyph_texts;
        kept != nullptr && look.size_index >= 0 && look.size_index < GlyphTexts::FLICK_SIZES) {
        const auto k = static_cast<std::size_t>(look.size_index);
        if (!kept->flick_known[k]) {
            measure(kept->flick_height[k], kept->flick_wide[k]);
            kept->flick_known[k] = true;
        }
        height = kept->flick_height[k];
        wide = kept->flick_wide[k];
    } else {
        measure(height, wide);
    }
    const double centre = (first_lane - 2.0 + lanes / 2.0) * o.lane_width + o.margin_x;
    const double quarter = o.note_size / 4.0;
    // Left and right arrows move a quarter note_size sideways. The arrow's bottom sits a quarter
    // note_size below the note's height.
    const double shift = look.direction == directional_type::FLICK_LEFT    ? -quarter
                         : look.direction == directional_type::FLICK_RIGHT ? quarter
                                                                           : 0.0;
    const double y = c.y(n);

    TextBuffer& out = c.layers.flicks;
    std::string* opener = nullptr;
    if (c.glyph_texts != nullptr && look.size_index >= 0 && look.size_index < GlyphTexts::FLICK_SIZES) {
        // Slot = kind × FLICK_SIZES + index, where kind is critical×2 + slanted. A critical,
        // unslanted arrow of index 4 uses slot 2 × 7 + 4 = 18.
        const std::size_t kind = (look.critical ? 2 : 0) + (directional_type::is_slanted(look.direction) ? 1 : 0);
        opener = &c.glyph_texts->flick_open[kind * GlyphTexts::FLICK_SIZES + static_cast<std::size_t>(look.size_index)];
    }
    put_kept_image(c, out, opener, [&] { return flick_image(look); });
    put(out, " x=\"", Rounded{centre - wide / 2.0 + shift}, "\" y=\"", Rounded{y + quarter - height}, "\" width=\"",
        Rounded{wide}, "\" height=\"", Rounded{height}, '"');
    // Right flicks reuse the same image, mirrored about the arrow's centre line.
    if (look.direction == directional_type::FLICK_RIGHT) {
        put(out, " transform-origin=\"", Rounded{centre + shift}, " 0\" transform=\"scale(-1, 1)\"");
    }
    put(out, "/>");
    // Each arrow's end offset is recorded so the layer can later be split into arrows and emitted
    // in reverse.
    c.layers.flick_ends.push_back(out.size());
}

namespace {

// A cubic Bézier in one coordinate, with ends a and d and controls b and c.
double bezier(double a, double b, double c, double d, double t) {
    double u = 1.0 - t;
    return u * u * u * a + 3.0 * u * u * t * b + 3.0 * u * t * t * c + t * t * t * d;
}

// Where on the curve of `seg` the height y lies, by bisection (0 at its start).
double curve_position(const Segment& seg, double y) {
    // Bisection for at most 100 rounds, stopping once the curve height is within 0.1 of y. When y
    // lies outside the curve's heights, t drifts toward the nearer end.
    double lo = 0.0;
    double hi = 1.0;
    double t = 0.5;
    for (int i = 0; i < 100; ++i) {
        const double at = bezier(seg.y_from, seg.y_control_from, seg.y_control_to, seg.y_to, t);
        if (std::fabs(at - y) <= 0.1) break;
        // Heights fall as the curve runs on when the slide goes up the column.
        if ((at > y) == (seg.y_from >= seg.y_to)) {
            lo = t;
        } else {
            hi = t;
        }
        t = (lo + hi) / 2.0;
    }
    return t;
}

// The edges use controls equal to their ends, as put_outline does, so the centre found at t lies
// midway between the outline's two sides.
void draw_relay_marker(ColumnContext& c, const Segment& seg, const Note& relay) {
    const DrawingOptions& o = c.options;
    const double lane_width = o.lane_width;
    const double y = c.y(relay);
    const double t = curve_position(seg, y);
    const double centre = (bezier(seg.left_from, seg.left_from, seg.left_to, seg.left_to, t) +
                           bezier(seg.right_from, seg.right_from, seg.right_to, seg.right_to, t)) /
                          2.0;
    TextBuffer& out = c.layers.decorations;
    const bool critical = is_critical(c.score.notes, relay);
    put_kept_image(c, out, c.glyph_texts != nullptr ? &c.glyph_texts->relay_open[critical ? 1 : 0] : nullptr,
                   [&] { return relay_image(c.score.notes, relay); });
    // The marker is a lane_width square centred on the curve's centre at the relay's height.
    put(out, PLACE_X, Rounded{centre - lane_width / 2.0}, PLACE_Y, Rounded{y - lane_width / 2.0}, PLACE_WIDTH,
        Int{o.lane_width}, PLACE_HEIGHT, Int{o.lane_width}, PLACE_END);
}

// When a value equals exactly the previous curve's end, that end's text is reused instead of being
// rounded again.
IntText curve_text(double v, const double* before, const IntText* before_text) {
    return before != nullptr && *before == v ? *before_text : IntText(round_even(v));
}

}  // namespace

// The control heights reuse the end texts when they are equal, which draw_slide produces for every
// end without a bend.
CurveTexts::CurveTexts(const Segment& s, const Segment* b, const CurveTexts* t)
    : left_from(curve_text(s.left_from, b ? &b->left_to : nullptr, t ? &t->left_to : nullptr)),
      left_to(round_even(s.left_to)),
      right_from(curve_text(s.right_from, b ? &b->right_to : nullptr, t ? &t->right_to : nullptr)),
      right_to(round_even(s.right_to)),
      y_from(curve_text(s.y_from, b ? &b->y_to : nullptr, t ? &t->y_to : nullptr)),
      y_control_from(s.y_control_from == s.y_from ? y_from : IntText(round_even(s.y_control_from))),
      y_control_to(round_even(s.y_control_to)),
      y_to(s.y_to == s.y_control_to ? y_control_to : IntText(round_even(s.y_to))) {}

namespace {

void put_outline(TextBuffer& out, const std::vector<Segment>& segments, std::vector<CurveTexts>& texts,
                 const char* cls) {
    texts.clear();
    // Reserving first keeps &texts[i - 1] valid while the next element is built, since
    // emplace_back will not reallocate.
    texts.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i == 0) {
            texts.emplace_back(segments[0], nullptr, nullptr);
        } else {
            texts.emplace_back(segments[i], &segments[i - 1], &texts[i - 1]);
        }
    }
    // The path runs along the left edge from the first start to the last end, across to the right
    // end, then back up the right edge in reverse before closing. Its x controls equal the ends,
    // so only the heights bend. segments must not be empty.
    put(out, "<path d=\"M", texts.front().left_from, ',', texts.front().y_from);
    for (const CurveTexts& t : texts) {
        put(out, 'C', t.left_from, ',', t.y_control_from, ',', t.left_to, ',', t.y_control_to, ',', t.left_to, ',',
            t.y_to);
    }
    put(out, 'L', texts.back().right_to, ',', texts.back().y_to);
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        put(out, 'C', it->right_to, ',', it->y_control_to, ',', it->right_from, ',', it->y_control_from, ',',
            it->right_from, ',', it->y_from);
    }
    put(out, "z\" class=\"", cls, "\"/>");
}

}  // namespace

void draw_slide(ColumnContext& c, NoteIndex first) { draw_slide(c, first, c.layers.slides); }

void draw_slide(ColumnContext& c, NoteIndex first, TextBuffer& body) {
    const DrawingOptions& o = c.options;
    const std::vector<Note>& notes = c.score.notes;
    const auto* head = first < notes.size() ? std::get_if<SlideStep>(&notes[first]) : nullptr;
    if (head == nullptr) return;

    const double lane_width = o.lane_width;
    const double margin = o.margin_x;
    // Guides have no inset, while slides widen by slide_inset on each side. With lane 2,
    // lane_width 10, margin 5 and inset 1, left = 0 × 10 + 5 − 1 = 4.
    const double inset = head->is_guide ? 0.0 : o.slide_inset;
    auto left = [&](std::int32_t first_lane) { return (first_lane - 2.0) * lane_width + margin - inset; };
    auto right = [&](std::int32_t first_lane, std::int32_t lanes) {
        return (first_lane + lanes - 2.0) * lane_width + margin + inset;
    };
    std::vector<Segment>& segments = c.layers.segments;
    segments.clear();
    const Note* last_reached = nullptr;  // a curve starts where the one before ends
    walk_slide(notes, first, c.layers.relays, [&](const Note& from, const SlideStep& step, const Note& reached,
                                                  const std::vector<const Note*>& relays) {
        Segment seg;
        // When this curve starts at the note the last one reached, it takes that curve's end
        // height, so the outline joins without a gap or a second lookup.
        seg.y_from = &from == last_reached ? segments.back().y_to : c.y(from);
        last_reached = &reached;
        seg.y_to = c.y(reached);
        const double middle = (seg.y_from + seg.y_to) / 2.0;
        seg.y_control_from = seg.y_from;
        seg.y_control_to = seg.y_to;
        // CURVE_IN moves the start control to the middle height, and types that bend_out move the
        // end control there. Any other directional, or none, leaves both controls at the ends.
        if (const Note* dir = linked(notes, step.directional)) {
            const std::int32_t bend = note_type(*dir);
            seg.y_control_from = bend != directional_type::CURVE_IN ? seg.y_from : middle;
            seg.y_control_to = directional_type::bends_out(bend) ? middle : seg.y_to;
        }
        seg.left_from = left(step.lane);
        seg.right_from = right(step.lane, step.width);
        seg.left_to = left(lane(reached));
        seg.right_to = right(lane(reached), width(reached));
        segments.push_back(seg);
        // Relays are drawn with the curve they lie on, so each marker follows the outline's bend.
        for (const Note* relay : relays) draw_relay_marker(c, seg, *relay);
    });

    // A start with nothing after it has no body to draw.
    if (segments.empty()) return;
    // Criticality comes from the first step, including its own head and its directional's tap, and
    // picks the class of the whole outline.
    const bool critical = is_critical(notes, notes[first]);
    put_outline(body, segments, c.layers.curve_texts,
                head->is_guide ? (critical ? "decoration-critical" : "decoration")
                               : (critical ? "slide-critical" : "slide"));
}

}  // namespace qs
