/*
 * Writes the style and root pieces of a picture page: theme fonts and colours, title sizes fitted
 * to the room, embedded fonts and files as base64 data URIs, the root element's size and the note
 * art symbols. put_picture_style lays out the style text in a fixed order: built-in sheet, theme,
 * section rules, fitted sizes and fonts, time-mark rules, then the caller's rules, so later rules
 * override earlier ones. Title width is estimated from character classes alone, without any font
 * metrics.
 */
#include "drawing/picture.h"

#include <algorithm>
#include <cmath>

#include "drawing/density.h"
#include "drawing/glyphs.h"
#include "drawing/header.h"
#include "drawing/legend.h"
#include "drawing/note_art.h"
#include "drawing/raster_form.h"
#include "drawing/text_forms.h"
#include "drawing/time_marks.h"
#include "text/base64.h"
#include "text/unicode.h"

namespace qs {

namespace {

// A CSS font-family list ending in the generic sans-serif; embedded fonts are put before it.
constexpr char FONT_STACK_TEXT[] =
    "\"Noto Sans\", \"Segoe UI\", \"Helvetica Neue\", Arial, \"Liberation Sans\", \"Hiragino Sans\", "
    "\"Hiragino Kaku Gothic ProN\", \"Yu Gothic\", Meiryo, \"Noto Sans CJK JP\", \"Noto Sans JP\", "
    "\"Source Han Sans JP\", IPAGothic, \"VL Gothic\", \"Droid Sans Fallback\", \"DejaVu Sans\", sans-serif";

// One selector list shared by the theme's font rule and the embedded-font rule, so both reach the
// same texts.
constexpr char TEXT_CLASSES_TEXT[] =
    ".title, .subtitle, .lyric-text, .bar-count-text, .event-text, .speed-text, .tick-text, .skill-score";

// The light set leaves the background, lanes, beat and lane lines and the fever band to the
// built-in sheet; the dark set restyles those too.
constexpr char LIGHT_COLOURS[] =
    ".meta { fill: #F3F6F8; }\n"
    ".meta-line { stroke: #B0BEC5; }\n"
    ".title { fill: #17202A; }\n"
    ".subtitle { fill: #37474F; }\n"
    ".lyric-text { fill: #1F2A30; }\n"
    ".bar-count-text { fill: #17202A; }\n"
    ".bar-count-flag { stroke: #78909C; }\n"
    ".bar-line { stroke: #FFFFFF; }\n"
    ".event-text { fill: #6B3900; }\n"
    ".event-flag { stroke: #E0A800; }\n"
    ".speed-text { fill: #8E0E74; }\n"
    ".speed-line { stroke: #C2189F; }\n"
    ".tick-text { fill: #37474F; }\n"
    ".tick-line { stroke: #90A4AE; }\n"
    ".skill-duration { fill: #A5B6BF; }\n"
    ".skill-perfect { fill: #B4C3CA; }\n"
    ".skill-great { fill: #C2CED4; }\n"
    ".skill-score { font-size: 16px; }\n";

constexpr char DARK_COLOURS[] =
    ".background { fill: #12171B; }\n"
    ".lane { fill: #27323A; }\n"
    ".meta { fill: #1A2127; }\n"
    ".meta-line { stroke: #455A64; }\n"
    ".bar-line { stroke: #78909C; }\n"
    ".beat-line, .lane-line { stroke: #3E4C55; }\n"
    ".title { fill: #F5F7F8; }\n"
    ".subtitle { fill: #B8C4CA; }\n"
    ".lyric-text { fill: #E3E9EC; }\n"
    ".bar-count-text { fill: #ECEFF1; }\n"
    ".bar-count-flag { stroke: #90A4AE; }\n"
    ".event-text { fill: #FFD54F; }\n"
    ".event-flag { stroke: #FFC400; }\n"
    ".speed-text { fill: #FF8AEF; }\n"
    ".speed-line { stroke: #FF66E6; }\n"
    ".tick-text { fill: #B8C4CA; }\n"
    ".tick-line { stroke: #78909C; }\n"
    ".skill-duration { fill: #3B4A53; }\n"
    ".skill-perfect { fill: #4A5B65; }\n"
    ".skill-great { fill: #5A6D78; }\n"
    ".fever-duration { fill: #2E3A42; }\n"
    ".skill-score { fill: #FFFFFF; font-size: 16px; }\n";

// The narrow advance of the title's and the subtitle's characters, in em.
constexpr double TITLE_NARROW = 0.64;
constexpr double SUBTITLE_NARROW = 0.58;

// The rules computed for this page: the fitted sizes, then the embedded fonts first
// in the text classes' font stack; one per line.
void put_fitted_rules(TextBuffer& out, const PictureExtras& extras, const TitleRoom& fit) {
    // Rules are separated by line breaks, with none before the first or after the last; the
    // callers supply the surrounding breaks.
    bool first = true;
    auto line = [&] {
        if (!first) out.push_back('\n');
        first = false;
    };
    if (extras.fit_title) {
        line();
        put(out, ".title { font-size: ", Num{fitted_size(fit.title, fit.room, TITLE_MAX, TITLE_NARROW)}, "px; }");
        line();
        put(out, ".subtitle { font-size: ", Num{fitted_size(fit.subtitle, fit.room, SUBTITLE_MAX, SUBTITLE_NARROW)},
            "px; }");
    }
    for (std::size_t k = 0; k < extras.fonts.size(); ++k) {
        line();
        // Each font gets the family "qs-font-K" by its index, and the font-family rule below lists
        // them in the same order, so font 0 is tried first.
        put(out, "@font-face { font-family: \"qs-font-", Int{static_cast<std::int64_t>(k)}, "\"; src: url(");
        put_data_uri(out, extras.fonts[k]);
        out.append("); }", 4);
    }
    // With no fonts no family override is written, and any theme's stack stands.
    if (extras.fonts.empty()) return;
    line();
    put(out, TEXT_CLASSES, " { font-family: ");
    for (std::size_t k = 0; k < extras.fonts.size(); ++k) {
        put(out, "\"qs-font-", Int{static_cast<std::int64_t>(k)}, "\", ");
    }
    put(out, FONT_STACK, "; }");
}

}  // namespace

const std::string_view FONT_STACK(FONT_STACK_TEXT, sizeof(FONT_STACK_TEXT) - 1);
const std::string_view TEXT_CLASSES(TEXT_CLASSES_TEXT, sizeof(TEXT_CLASSES_TEXT) - 1);

// Plain gives an empty view; the switch has no default, so any other value does too.
std::string_view theme_colours(Theme theme) {
    switch (theme) {
        case Theme::light: return {LIGHT_COLOURS, sizeof(LIGHT_COLOURS) - 1};
        case Theme::dark: return {DARK_COLOURS, sizeof(DARK_COLOURS) - 1};
        case Theme::plain: break;
    }
    return {};
}

void put_theme_rules(TextBuffer& out, Theme theme) {
    // Plain writes nothing, so a plain picture's style matches the plain document.
    if (theme == Theme::plain) return;
    put(out, "/* quorvel-scores theme: ", theme == Theme::light ? "light" : "dark", " */\n", TEXT_CLASSES,
        " { font-family: ", FONT_STACK, "; }\n", theme_colours(theme));
}

// decode advances pos past one character. With narrow 0.64, "Ab c" measures 0.64 + 0.64 + 0.3 +
// 0.64 = 2.22 em; a wide character counts 1.
double text_width_em(std::string_view text, double narrow) {
    double width = 0.0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = text::decode(text, pos);
        if (text::is_wide(c)) {
            width += 1.0;
        } else if (c == U' ') {
            width += 0.3;
        } else if (!text::is_combining(c)) {
            width += narrow;
        }
    }
    return width;
}

double fitted_size(std::string_view text, double room, double largest, double narrow) {
    const double em = text_width_em(text, narrow);
    // Empty or all-combining text measures 0 em and keeps the largest size. A 10 em title in 500
    // units of room gets min(96, 50) = 50. In 50 units of room it gets 5, which is raised to
    // TEXT_MIN 10 after truncation.
    const double size = em <= 0.0 ? largest : std::min(largest, room / em);
    return std::max(TEXT_MIN, std::trunc(size));
}

std::string_view caller_style_sheet(std::string_view style_sheet) {
    // A sheet that does not begin with the built-in one is treated as wholly the caller's.
    return style_sheet.starts_with(DEFAULT_STYLE_SHEET) ? style_sheet.substr(DEFAULT_STYLE_SHEET.size())
                                                        : style_sheet;
}

void put_picture_style(TextBuffer& out, const DrawingOptions& options, const PictureExtras& extras,
                       const TitleRoom& fit) {
    // The options' sheet is the built-in one, then (after a line break) the caller's.
    std::string_view built_in = options.style_sheet;
    std::string_view caller;
    // Otherwise the whole sheet is written first and nothing follows the extras, since caller
    // stays empty.
    if (built_in.starts_with(DEFAULT_STYLE_SHEET)) {
        caller = caller_style_sheet(built_in);
        built_in = DEFAULT_STYLE_SHEET;
    }
    out.append(built_in.data(), built_in.size());
    // Each group is preceded by a line break only when present, so an empty PictureExtras writes
    // the options' sheet unchanged.
    if (extras.theme != Theme::plain) {
        out.push_back('\n');
        put_theme_rules(out, extras.theme);
    }
    if (extras.header_facts || extras.legend || extras.density) {
        out.push_back('\n');
        if (extras.header_facts) put_header_rules(out, extras.theme);
        if (extras.legend) put_legend_rules(out, extras.theme);
        if (extras.density) put_density_rules(out, extras.theme);
    }
    if (extras.fit_title || !extras.fonts.empty()) {
        out.push_back('\n');
        put_fitted_rules(out, extras, fit);
    }
    if (extras.time_marks != TimeMarks::none) {
        out.push_back('\n');
        put_time_mark_rules(out, extras.theme);
    }
    // Appended last so the caller's rules win; this part begins with the line break build_options
    // inserted.
    out.append(caller.data(), caller.size());
}

void put_data_uri(TextBuffer& out, const EmbeddedFile& file) {
    out.append("data:", 5);
    append_media_type(out, file.media_type);
    out.append(";base64,", 8);
    text::append_base64(out, file.bytes);
}

void put_root_size(TextBuffer& out, std::int64_t width, std::int64_t height, const std::optional<Viewport>& viewport) {
    // Without a viewport the page's whole-number size is written. With one, its size and a viewBox
    // make the document show only that region at that region's size.
    if (!viewport) {
        put(out, "width=\"", Int{width}, "\" height=\"", Int{height}, '"');
        return;
    }
    const Viewport& v = *viewport;
    put(out, "width=\"", Num{v.width}, "\" height=\"", Num{v.height}, "\" viewBox=\"", Num{v.x}, ' ', Num{v.y}, ' ',
        Num{v.width}, ' ', Num{v.height}, '"');
}

void put_art_symbols(TextBuffer& out, std::span<const std::string> names, bool raster_form) {
    // Names are written in the given order; write_art_symbol emits an empty symbol for a name with
    // no shipped art.
    for (const std::string& name : names) write_art_symbol(out, name, raster_form);
}

Result<bool, Failure> render_picture_to(const DrawingOptions& options, const PictureExtras& extras,
                                        const Score& score, const Lyric* lyric, const SvgSink& sink,
                                        PageFacts* facts) {
    // Everything is passed to render_page unchanged, and its result is returned as is.
    return render_page(options, extras, score, lyric, sink, facts);
}

}  // namespace qs
