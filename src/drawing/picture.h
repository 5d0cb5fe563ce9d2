// What a picture adds to the drawn chart: the note art embedded once, a theme, the
// jacket and fonts as data, the title sized to the page, the form a rasteriser draws as
// a browser does, and a part of the page. An empty record gives the plain document,
// byte for byte what render_svg_to writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/failure.h"
#include "drawing/options.h"
#include "drawing/render.h"
#include "lyric/lyric.h"
#include "score/score.h"

namespace qs {

enum class Theme { plain, light, dark };

// Where the time is written beside the lanes.
enum class TimeMarks { none, seconds, bars };

// A file embedded as data: its media type ("image/png", "font/ttf", ...) and its bytes.
struct EmbeddedFile {
    std::string media_type;
    std::string bytes;
};

// A part of the page in page units: the document shows only it, at its size.
struct Viewport {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

struct PictureExtras {
    // The shipped note art, one symbol per image the page uses, instead of references
    // to `note_host`; the host and asset extension of the options are then unused.
    bool embed_note_art = false;
    Theme theme = Theme::plain;
    // Title and subtitle sized to the room the page gives them.
    bool fit_title = false;
    // In place of the jacket the chart names.
    std::optional<EmbeddedFile> jacket;
    // Put first for every text of the picture.
    std::vector<EmbeddedFile> fonts;
    // The same picture in the form a rasteriser draws as a browser does (no custom
    // properties, no clipped uses of far-reaching symbols, the art inlined); implies
    // the embedded note art.
    bool raster_form = false;
    std::optional<Viewport> viewport;
    // The header tells the chart: subtitle, artist, designer, the difficulty and level as
    // a badge, the tempo, the length and the combo (facts/facts.h).
    bool header_facts = false;
    // A group (class "legend") that explains each kind of mark this picture uses.
    bool legend = false;
    // A group (class "density"): notes per second along the chart, the peak marked.
    bool density = false;
    // The time (m:ss) beside the lanes, every `time_mark_seconds` or at each bar line.
    TimeMarks time_marks = TimeMarks::none;
    int time_mark_seconds = 10;
};

// What the caller learns of the page it was given.
struct PageFacts {
    double width = 0.0;
    double height = 0.0;
    // Each column's left edge and width on the page, left to right.
    std::vector<std::pair<double, double>> columns;
};

// render_svg_to with the extras; `facts` (when given) is filled before the first part
// reaches the sink.
Result<bool, Failure> render_picture_to(const DrawingOptions& options, const PictureExtras& extras, const Score& score,
                                        const Lyric* lyric, const SvgSink& sink, PageFacts* facts = nullptr);

// The page plan of the picture render_picture_to draws (its size grown for the extras).
PagePlan plan_picture_page(const DrawingOptions& options, const PictureExtras& extras, const Score& score,
                           const Lyric* lyric, TimingMap& timing);

// The pieces of a picture, as the page writer (render.cpp) puts them in.

// A theme's colour rules (empty for Theme::plain).
std::string_view theme_colours(Theme theme);
// A theme's rules, put after the built-in sheet: a comment naming it, the font stack
// for every text class, its colours. Nothing for Theme::plain.
void put_theme_rules(TextBuffer& out, Theme theme);
// The fonts a theme asks for (embedded fonts come first).
extern const std::string_view FONT_STACK;
// The classes of every text of the page.
extern const std::string_view TEXT_CLASSES;

// Title sizing: the built-in sizes are the largest, kept when the text fits.
inline constexpr double TITLE_MAX = 96.0;
inline constexpr double SUBTITLE_MAX = 48.0;
inline constexpr double TEXT_MIN = 10.0;
inline constexpr double MARGIN_RIGHT = 40.0;  // kept free right of the title
// Rough advance of the text in em: a wide character (East Asian Width W or F) one em,
// a space 0.3, a combining mark nothing, any other `narrow`.
double text_width_em(std::string_view text, double narrow);
// The whole font size (at least TEXT_MIN, at most `largest`) that fits the text in `room`.
double fitted_size(std::string_view text, double room, double largest, double narrow);

// The header texts the fitted sizes are computed from, and the room they have.
struct TitleRoom {
    std::string_view title;
    std::string_view subtitle;
    double room = 0.0;
};
// The caller's part of the options' sheet (after the built-in one): the only part of
// the style element's text that may hold markup or control characters.
std::string_view caller_style_sheet(std::string_view style_sheet);
// The text of the style element: the options' sheet (the built-in one, then the
// caller's rules), with the theme, the fitted sizes and the embedded fonts between
// the two, so the caller's rules have the last word.
void put_picture_style(TextBuffer& out, const DrawingOptions& options, const PictureExtras& extras,
                       const TitleRoom& fit);
// "data:TYPE;base64,..." of the file (the type escaped for XML).
void put_data_uri(TextBuffer& out, const EmbeddedFile& file);
// The width and height attributes of the root element: the page's, or the viewport's
// with its viewBox.
void put_root_size(TextBuffer& out, std::int64_t width, std::int64_t height, const std::optional<Viewport>& viewport);
// One symbol per note image name ("qs-art-NAME"), in the order given; an image that is
// not shipped gets an empty symbol.
void put_art_symbols(TextBuffer& out, std::span<const std::string> names, bool raster_form);

}  // namespace qs
