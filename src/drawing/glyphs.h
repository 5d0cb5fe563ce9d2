// Note glyphs: note bars, trace marks, flick arrows and slides, written into the
// layers of one column.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "drawing/options.h"
#include "drawing/raster_form.h"
#include "drawing/text_forms.h"
#include "score/score.h"
#include "score/timing/timing.h"

namespace qs {

// One curve of a slide's outline between two of its steps: the edges at both ends,
// the heights of both ends and of the two control points between them.
struct SlideSegment {
    double left_from, right_from, y_from, y_control_from;
    double left_to, right_to, y_control_to, y_to;
};

// The numbers of one curve of a slide's outline, each rounded and written once: the
// outline writes most of them twice (its two sides share the heights) and the control
// heights are mostly the ends'. A curve mostly starts where the one before it ends
// (`before`, its texts `before_texts`): those texts are the ones before.
struct CurveTexts {
    IntText left_from, left_to, right_from, right_to, y_from, y_control_from, y_control_to, y_to;
    CurveTexts(const SlideSegment& s, const SlideSegment* before, const CurveTexts* before_texts);
};

// The independent texts of one column, stacked in the order of the fields.
struct ColumnLayers {
    TextBuffer main;
    TextBuffer slides;
    TextBuffer taps;
    TextBuffer decorations;
    TextBuffer flicks;                    // one text per arrow, emitted in reverse order
    std::vector<std::size_t> flick_ends;  // end offset of each arrow's text
    TextBuffer ticks;
    TextBuffer speeds;
    // Scratch of the slide walks, kept with the buffers from column to column.
    std::vector<SlideSegment> segments;
    std::vector<CurveTexts> curve_texts;
    std::vector<const Note*> relays;
    // The slides and tap glyphs the column draws, in drawing order: their layers come
    // right after the main one, so they are drawn once that is written, straight into
    // the page.
    std::vector<NoteIndex> slide_starts;
    std::vector<const Note*> tap_notes;
};

// The texts of numbers that every note glyph of a rendering repeats (places and sizes
// that depend on the options and a note's lane or width only), written when first asked.
struct GlyphTexts {
    static constexpr std::int32_t SPAN = 64;  // lanes and widths 0 .. SPAN - 1 are kept
    std::array<IntText, SPAN> tap_x, tap_width;
    std::array<bool, SPAN> tap_x_known{}, tap_width_known{};
    std::optional<IntText> tap_height;
    // A flick arrow's height and width by its size index (0 .. FLICK_SIZES - 1).
    static constexpr std::int32_t FLICK_SIZES = 7;
    std::array<double, FLICK_SIZES> flick_height{}, flick_wide{};
    std::array<bool, FLICK_SIZES> flick_known{};
    // The openers of the images (put_note_image's text): a flick arrow's by its size
    // index, critical or not and slanted or not; a relay marker's, critical or not; a
    // trace mark's by its look (critical, directional, other).
    std::array<std::string, 4 * FLICK_SIZES> flick_open;
    std::array<std::string, 2> relay_open;
    std::array<std::string, 3> trace_open;
};

// One column being drawn: bars start..end, end at the top.
struct ColumnContext {
    const DrawingOptions& options;
    const Score& score;
    TimingMap& timing;
    std::int64_t start;
    std::int64_t end;
    double end_time;  // seconds at bar `end`
    ColumnLayers layers;
    // Seconds of each note's bar, by note index, shared by the columns of a rendering
    // (NaN until first asked); null to ask the timing map every time.
    std::vector<double>* note_times = nullptr;
    // Note images as references to the page's embedded art ("#qs-art-NAME") rather
    // than to files at options.note_host.
    bool embed_note_art = false;
    // The note host and extension need no escaping (plain_image_source).
    bool plain_image_source = true;
    // The bar whose seconds were computed last for a note, and those seconds.
    bool memo_known = false;
    Fraction memo_bar;
    double memo_time = 0.0;
    std::size_t memo_entry = 0;  // the timing entry of the last note's bar
    std::size_t bar_entry = 0;   // and of the last bar position asked by y(Fraction)
    // The rendering's repeated numbers; null to write them every time.
    GlyphTexts* glyph_texts = nullptr;

    ColumnContext(const DrawingOptions& o, const Score& s, TimingMap& t, std::int64_t a, std::int64_t b);
    // Height of a bar position: later bars are higher up, bar `end` at margin_y.
    double y(const Fraction& p);
    // Height of a note of score.notes: from note_times once its seconds are known
    // there (most asks: a note's tick, glyph and slide outline take it in turn).
    double y(const Note& n) {
        if (note_times != nullptr) {
            const double t = (*note_times)[static_cast<std::size_t>(&n - score.notes.data())];
            if (!std::isnan(t)) return y_of_time(t);
        }
        return y_first(n);
    }
    // The same, with the seconds formed (and kept in note_times) where not yet known.
    double y_first(const Note& n);
    // Height of a moment given in seconds.
    double y_of_time(double seconds) const { return options.time_height * (end_time - seconds) + options.margin_y; }
};

bool is_critical(const std::vector<Note>& notes, const Note& n);

enum class TickKind { none, plain, labelled };
TickKind tick_kind(const std::vector<Note>& notes, const Note& n);

// The name of a note image ("notes_0", "notes_flick_arrow_crtcl_03_diagonal"): the
// file NAME.EXT at the note host, or the embedded art qs-art-NAME.
class ImageName {
public:
    ImageName& add(std::string_view piece);
    ImageName& add_size_index(std::int32_t index);  // two digits ("03"); "-1" stays
    std::string_view view() const { return {text_, size_}; }

private:
    char text_[64];
    std::size_t size_ = 0;
};

// Whether the note host and asset extension are their own attribute text (nothing in
// them to escape): known once per column, so that each image is one plain write.
bool plain_image_source(const DrawingOptions& options);
// Opens the element that shows a note image: `<image href="HOST/NAME.EXT"` (host and
// extension escaped unless `plain_source`), or `<use href="#qs-art-NAME"` when the art
// is embedded; its place and size follow.
void put_note_image(TextBuffer& out, const DrawingOptions& options, bool embed, std::string_view name,
                    bool plain_source);
inline void put_note_image(TextBuffer& out, const DrawingOptions& options, bool embed, std::string_view name) {
    put_note_image(out, options, embed, name, plain_image_source(options));
}
// The size of that opener for a name of `name_size` bytes.
std::uint64_t note_image_size(const DrawingOptions& options, bool embed, std::uint64_t name_size);

// A relay marker: the image "notes_long_among[_crtcl]" at
// ` x="X" y="Y" width="LANE" height="LANE"/>`; its size when its numbers take the
// given lengths.
std::uint64_t relay_marker_size(const DrawingOptions& options, bool embed, std::uint64_t x, std::uint64_t y,
                                std::uint64_t lane);
// One curve of a slide's outline, "C" and six numbers between commas; its size when its
// x and y numbers take the given lengths.
constexpr std::uint64_t curve_size(std::uint64_t x, std::uint64_t y) { return 1 + 5 + 3 * x + 3 * y; }

// What the glyph of a tap (or of a directional note, or a slide step) shows.
struct TapLook {
    bool shown = false;  // hidden taps show nothing
    bool trace = false;  // a trace mark image over the bar
    bool critical = false;
    bool directional = false;
    int symbol = 0;  // the notes-K symbol of its bar
};
TapLook tap_look(const std::vector<Note>& notes, const Note& n);
ImageName trace_image(const TapLook& look);

// What the flick arrow of a note shows.
struct FlickLook {
    bool shown = false;
    std::int32_t direction = 0;  // its directional note type
    std::int32_t size_index = 0;
    bool critical = false;
};
FlickLook flick_look(const std::vector<Note>& notes, const Note& n);
ImageName flick_image(const FlickLook& look);

// The marker image of a visible relay.
ImageName relay_image(const std::vector<Note>& notes, const Note& relay);

// The marks a note of the column puts there, in drawing order: tap(note) for a tap
// glyph, flick(note) for a flick arrow, slide(index) for a whole slide from its start.
template <class Tap, class Flick, class Slide>
void visit_note_marks(const std::vector<Note>& notes, NoteIndex idx, Tap&& tap, Flick&& flick, Slide&& slide) {
    const Note& v = notes[idx];
    if (std::holds_alternative<TapNote>(v)) {
        tap(v);
        return;
    }
    if (std::holds_alternative<DirectionalNote>(v)) {
        flick(v);
        tap(v);
        return;
    }
    const auto& s = std::get<SlideStep>(v);
    const bool has_directional = linked(notes, s.directional) != nullptr;
    if (s.is_guide) {
        if (s.note_type == step_type::START) slide(idx);
        if (const Note* linked_tap = linked(notes, s.tap)) {
            tap(*linked_tap);
            if (has_directional) flick(v);
        }
        return;
    }
    if (s.note_type == step_type::START) {
        slide(idx);
        tap(v);
    } else if (s.note_type == step_type::END) {
        if (has_directional) flick(v);
        tap(v);
    }
}

// The stretches of the slide starting at `first`, in order: stretch(from, step,
// reached, relays) for each curve from the step `from` (its record `step`) to the
// next step it bends at, `reached`, with the visible relays it passes on the way.
// `relays` is the caller's scratch for the relays of one curve.
template <class Stretch>
void walk_slide(const std::vector<Note>& notes, NoteIndex first, std::vector<const Note*>& relays,
                Stretch&& stretch) {
    const auto* step = first < notes.size() ? std::get_if<SlideStep>(&notes[first]) : nullptr;
    if (step == nullptr) return;
    // Links come from the readers and never cycle; the bound only keeps a damaged
    // chart from looping.
    std::size_t budget = notes.size() + 1;
    const Note* from = &notes[first];
    while (budget > 0) {
        const Note* reached = linked(notes, step->next);
        if (reached == nullptr) break;
        relays.clear();
        while (true) {
            --budget;
            if (note_type(*reached) == step_type::RELAY) relays.push_back(reached);
            const auto* reached_step = std::get_if<SlideStep>(reached);
            const Note* after = reached_step != nullptr ? linked(notes, reached_step->next) : nullptr;
            if (after == nullptr || !passes_through(notes, *reached) || budget == 0) break;
            reached = after;
        }
        stretch(*from, *step, *reached, relays);
        const auto* reached_step = std::get_if<SlideStep>(reached);
        if (reached_step == nullptr || reached_step->note_type == step_type::END ||
            linked(notes, reached_step->next) == nullptr) {
            break;
        }
        step = reached_step;
        from = reached;
    }
}

template <class Stretch>
void walk_slide(const std::vector<Note>& notes, NoteIndex first, Stretch&& stretch) {
    std::vector<const Note*> relays;
    walk_slide(notes, first, relays, stretch);
}

// Into the tap layer (or `out`).
void draw_tap_glyph(ColumnContext& c, const Note& n);
void draw_tap_glyph(ColumnContext& c, const Note& n, TextBuffer& out);
void draw_flick_arrow(ColumnContext& c, const Note& n);
// Body path into the slide layer (or `body`), relay markers into the decoration layer.
void draw_slide(ColumnContext& c, NoteIndex first);
void draw_slide(ColumnContext& c, NoteIndex first, TextBuffer& body);

}  // namespace qs
