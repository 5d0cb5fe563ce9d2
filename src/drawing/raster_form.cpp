#include "drawing/raster_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "drawing/text_forms.h"
#include "text/base64.h"
#include "text/unicode.h"

namespace qs {

namespace {

// The shortest text that reads back to the same double, in the form of Python's repr:
// "2.0", "1264.2857142857142", "-0.0", "1e-05", "1.5e+16".
void append_repr(TextBuffer& out, double x) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    if (ec != std::errc()) fail_check("a number without a shortest form");
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    if (text == "inf" || text == "-inf" || text == "nan" || text == "-nan") {
        out.append(text.data(), text.size());
        return;
    }
    const bool negative = text[0] == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), end, exponent);
    const int point = exponent + 1;  // digits before the decimal point
    const int n = static_cast<int>(digits.size());
    if (negative) out.push_back('-');
    if (point <= -4 || point > 16) {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits.data() + 1, digits.size() - 1);
        }
        out.append(exponent < 0 ? "e-" : "e+", 2);
        const int a = exponent < 0 ? -exponent : exponent;
        if (a < 10) out.push_back('0');
        append_int(out, a);
    } else if (point <= 0) {
        out.append("0.", 2);
        for (int i = point; i < 0; ++i) out.push_back('0');
        out.append(digits.data(), digits.size());
    } else if (point >= n) {
        out.append(digits.data(), digits.size());
        for (int i = n; i < point; ++i) out.push_back('0');
        out.append(".0", 2);
    } else {
        out.append(digits.data(), static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits.data() + point, digits.size() - static_cast<std::size_t>(point));
    }
}

std::string plain_text(double x) {
    std::string s;
    append_plain(s, x);
    return s;
}

double read_double(std::string_view text) {
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// The four numbers of a viewBox.
struct Box {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};
Box view_box(std::string_view text) {
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t at = 0;
    for (double& d : v) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        d = read_double(text.substr(at, end - at));
        at = end + 1;
        if (at > text.size()) break;
    }
    return {v[0], v[1], v[2], v[3]};
}

void open_art_symbol(TextBuffer& out, const NoteArt& art) {
    put(out, "<symbol id=\"", ART_SYMBOL_ID, art.name, "\" viewBox=\"", art.view_box, "\"");
    if (!art.aspect.empty()) put(out, " preserveAspectRatio=\"", art.aspect, "\"");
    out.push_back('>');
}

}  // namespace

void write_art_symbol(TextBuffer& out, const NoteArt& art, bool raster_form) {
    if (raster_form) {
        // An art that paints only within its viewBox is drawn without a clip (a clip
        // would cost the rasteriser a canvas at each use).
        put(out, "<symbol id=\"", ART_SYMBOL_ID, art.name, "\" viewBox=\"", art.view_box, "\"");
        if (!art.aspect.empty()) put(out, " preserveAspectRatio=\"", art.aspect, "\"");
        put(out, art.inside ? " overflow=\"visible\">" : ">", art.inline_body, "</symbol>");
        return;
    }
    open_art_symbol(out, art);
    // The image covers the viewBox: x, y, width and height are its four numbers.
    std::string_view parts[4];
    std::string_view rest = art.view_box;
    for (auto& p : parts) {
        const std::size_t space = std::min(rest.find(' '), rest.size());
        p = rest.substr(0, space);
        rest.remove_prefix(std::min(space + 1, rest.size()));
    }
    out.append("<image href=\"data:image/svg+xml;base64,");
    text::append_base64(out, art.svg);
    put(out, "\" x=\"", parts[0], "\" y=\"", parts[1], "\" width=\"", parts[2], "\" height=\"", parts[3], "\"");
    if (!art.aspect.empty()) put(out, " preserveAspectRatio=\"", art.aspect, "\"");
    out.append("/></symbol>");
}


void write_art_symbol(TextBuffer& out, std::string_view name, bool raster_form) {
    if (const NoteArt* art = find_note_art(name)) {
        write_art_symbol(out, *art, raster_form);
        return;
    }
    put(out, "<symbol id=\"", ART_SYMBOL_ID, name, "\"/>");
}

namespace {

// A piece of a note symbol clipped by a rectangle: the rectangle, moved by the piece's
// offset, filled with a pattern that draws the piece (whose own use then sits at 0, 0).
// `rect` is the rectangle's attributes as its clip writes them, `box` the same four
// numbers as a viewBox; `draw` writes what the pattern holds.
template <class Draw>
void write_filled_clip(TextBuffer& out, std::int64_t k, std::int64_t n, std::string_view side, std::string_view rect,
                       std::string_view box, std::string_view x, Draw draw) {
    put(out, "<pattern id=\"qs-fill-notes-", Int{k}, '-', Int{n}, '-', side, "\" patternUnits=\"userSpaceOnUse\"", rect,
        " viewBox=\"", box, "\">");
    draw();
    put(out, "</pattern><g transform=\"translate(", x, " 0)\"><rect", rect, " fill=\"url(#qs-fill-notes-", Int{k}, '-',
        Int{n}, '-', side, ")\"/></g>");
}

// The middle symbol: the art 1,200 note widths wide, of which a clip shows a slice.
constexpr double MIDDLE_WIDTH = 112.0 * 1200.0;
constexpr double MIDDLE_HEIGHT = 56.0;

// Where the middle symbol places its art, as written.
struct MiddleArtBox {
    std::string x = format_number(-37200), y = format_number(-3);
    std::string width = format_number(141600), height = format_number(62);
};
// Where the whole note's symbol (112 x 56) places its art, as written.
struct WholeArtBox : MiddleArtBox {
    WholeArtBox() : MiddleArtBox{format_number(-3), format_number(-3), format_number(118), format_number(62)} {}
};

// The stretched art of notes-K as a transform of its shapes (a use of the middle symbol
// draws nothing), when the art stretches; empty otherwise.
std::string stretched_art(std::int64_t k, const MiddleArtBox& box) {
    const NoteArt* art = find_note_art("notes_" + std::to_string(k));
    if (art == nullptr || art->aspect != "none") return {};
    const Box b = view_box(art->view_box);
    TextBuffer t;
    put(t, "<g transform=\"translate(", box.x, ' ', box.y, ") scale(");
    append_repr(t, read_double(box.width) / b.width);
    t.push_back(' ');
    append_repr(t, read_double(box.height) / b.height);
    t.append(") translate(");
    append_repr(t, -b.x);
    t.push_back(' ');
    append_repr(t, -b.y);
    put(t, ")\">", art->inline_shapes, "</g>");
    return std::string(t.data(), t.size());
}

// The art of notes-K as the whole note's symbol places it, as a transform of its shapes,
// when the art stretches; empty otherwise.
std::string whole_art(std::int64_t k) { return stretched_art(k, WholeArtBox{}); }

// A note of an art made of plain rectangles, drawn whole: where the pieces meet (the ends'
// edges, the slice of the stretched art the middle shows) each rectangle is straight, so
// what the three pieces draw together is each rectangle stretched between its rounded
// ends. `x0` is where the left piece begins, `c` an end's width and `m` the middle's, in
// the note's units; `s` the scale of the whole note's symbol (its 112 units to the
// note's 2 h). Empty when a rectangle's rounded ends reach past the end pieces.
std::string whole_rect_note(const NoteArt& art, double x0, double c, double m, double s) {
    if (art.rects.empty() || art.aspect != "none" || m < 0.0 || s <= 0.0) return {};
    const Box b = view_box(art.view_box);
    const WholeArtBox whole;
    const MiddleArtBox middle;
    // The art as the whole note's symbol places it, in that symbol's units.
    const double kx = read_double(whole.width) / b.width, ky = read_double(whole.height) / b.height;
    const double ox = read_double(whole.x);
    // Where, in the art's units, the middle's slice of the stretched art lies.
    const double middle_at = b.x - read_double(middle.x) / (read_double(middle.width) / b.width);
    const double end = c / s;         // an end piece's width in the symbol's units (32)
    const double right = 112.0 - end;  // where the right piece begins (80)
    const double shift = (c + m) / s - right;           // how far the right end moves, symbol units
    TextBuffer t;
    put(t, "<g transform=\"translate(");
    append_repr(t, x0);
    t.append(" 0) scale(");
    append_repr(t, s);
    put(t, ") translate(", whole.x, ' ', whole.y, ") scale(");
    append_repr(t, kx);
    t.push_back(' ');
    append_repr(t, ky);
    t.append(")\">");
    for (const ArtRect& r : art.rects) {
        const double left_edge = ox + (r.x - b.x) * kx, right_edge = ox + (r.x + r.width - b.x) * kx;
        const bool straight = r.x + r.rx <= middle_at && middle_at <= r.x + r.width - r.rx;
        if (left_edge < 0.0 || right_edge > 112.0 || left_edge + r.rx * kx > end || right_edge - r.rx * kx < right ||
            !straight || r.y < b.y || r.y + r.height > b.y + b.height)
            return {};
        put(t, "<rect x=\"");
        append_repr(t, r.x);
        t.append("\" y=\"");
        append_repr(t, r.y);
        t.append("\" width=\"");
        append_repr(t, r.width + shift / kx);
        t.append("\" height=\"");
        append_repr(t, r.height);
        t.append("\" rx=\"");
        append_repr(t, r.rx);
        put(t, "\"", r.paint, "/>");
    }
    t.append("</g>");
    return std::string(t.data(), t.size());
}

// notes-K-N: a note N lanes wide, its two ends and its middle each a pattern-filled
// rectangle (the middle the stretched art, scaled, where both scales agree).
void write_lane_symbol(TextBuffer& out, const DrawingOptions& o, std::int64_t k, std::int64_t n,
                       const std::string& art_inner) {
    const double h = o.note_size;
    const double c = h / 56.0 * 32.0;
    const double r = h / 56.0 * 80.0;
    const std::string hs = plain_text(h), cs = plain_text(c), zero = "0";
    const double w = static_cast<double>(o.lane_width) * static_cast<double>(n + 1);
    const double m = static_cast<double>(o.lane_width) * static_cast<double>(n) - c - 2.0;
    const double x = (w - c - m - c) * 0.5;
    const std::string ms = plain_text(m), rs = plain_text(r);
    // The pieces fill the note's box when the ends are no wider than a lane: the symbol
    // then clips nothing and draws without a canvas of its own.
    const bool inside = x >= 0.0 && x + c + m + c - 2.0 * h + r + c <= w;
    // An art of plain rectangles is drawn whole, without the pieces' patterns (each a
    // canvas the rasteriser draws the art on).
    if (inside) {
        if (const NoteArt* art = find_note_art("notes_" + std::to_string(k))) {
            const std::string whole = whole_rect_note(*art, x, c, m, h / 56.0);
            if (!whole.empty()) {
                put(out, "<symbol id=\"notes-", Int{k}, '-', Int{n}, "\" viewBox=\"0 0 ", Plain{w}, ' ', Plain{h},
                    "\" overflow=\"visible\">", whole, "</symbol>");
                return;
            }
        }
    }
    put(out, "<symbol id=\"notes-", Int{k}, '-', Int{n}, "\" viewBox=\"0 0 ", Plain{w}, ' ', Plain{h}, "\"",
        inside ? " overflow=\"visible\">" : ">");
    put(out, "<clipPath id=\"notes-", Int{k}, '-', Int{n}, "-left\"><rect x=\"0\" y=\"0\" width=\"", cs,
        "\" height=\"", hs, "\"/></clipPath>");
    put(out, "<clipPath id=\"notes-", Int{k}, '-', Int{n}, "-middle\"><rect x=\"0\" y=\"0\" width=\"", ms,
        "\" height=\"", hs, "\"/></clipPath>");
    put(out, "<clipPath id=\"notes-", Int{k}, '-', Int{n}, "-right\"><rect x=\"", rs, "\" y=\"0\" width=\"", cs,
        "\" height=\"", hs, "\"/></clipPath>");

    std::string rect, box;
    auto shape = [&](std::string_view rx, std::string_view rw) {
        rect.clear();
        put(rect, " x=\"", rx, "\" y=\"0\" width=\"", rw, "\" height=\"", hs, "\"");
        box.clear();
        put(box, rx, " 0 ", rw, ' ', hs);
    };
    // The two ends: the whole note drawn two heights wide, clipped to one end.
    const std::string end_w = plain_text(2.0 * h);
    auto whole_note = [&] {
        put(out, "<use href=\"#notes-", Int{k}, "\" x=\"0\" y=\"0\" width=\"", end_w, "\" height=\"", hs, "\"/>");
    };
    shape(zero, cs);
    write_filled_clip(out, k, n, "left", rect, box, plain_text(x), whole_note);
    // The middle: a slice of the stretched art.
    const std::string mid_w = plain_text(2.0 * (h * 1200.0));
    shape(zero, ms);
    write_filled_clip(out, k, n, "middle", rect, box, plain_text(x + c), [&] {
        const double sx = read_double(mid_w) / MIDDLE_WIDTH;
        const double sy = read_double(hs) / MIDDLE_HEIGHT;
        if (art_inner.empty() || std::abs(sx - sy) > 1e-9 * std::max(sx, sy)) {
            put(out, "<use href=\"#notes-", Int{k}, "-middle\" x=\"0\" y=\"0\" width=\"", mid_w, "\" height=\"", hs,
                "\"/>");
            return;
        }
        out.append("<g transform=\"scale(");
        append_repr(out, sx);
        put(out, ")\">", art_inner, "</g>");
    });
    shape(rs, cs);
    write_filled_clip(out, k, n, "right", rect, box, plain_text(x + c + m + c - 2.0 * h), whole_note);
    out.append("</symbol>");
}

}  // namespace

void write_note_symbols_raster(TextBuffer& out, const DrawingOptions& o) {
    const MiddleArtBox art_box;
    for (std::int64_t k = 0; k < 7; ++k) {
        // The whole note is drawn only inside the patterns of the ends, whose tiles lie
        // within its box and the art's: there its art is a transform of the shapes, and
        // the symbol clips nothing (each clip would cost the rasteriser a canvas).
        const std::string whole = whole_art(k);
        if (whole.empty()) {
            put(out, "<symbol id=\"notes-", Int{k}, "\" viewBox=\"0 0 112 56\"><use href=\"#", ART_SYMBOL_ID,
                "notes_", Int{k}, "\" x=\"", Num{-3}, "\" y=\"", Num{-3}, "\" width=\"", Num{118}, "\" height=\"",
                Num{62}, "\"/></symbol>");
        } else {
            put(out, "<symbol id=\"notes-", Int{k}, "\" viewBox=\"0 0 112 56\" overflow=\"visible\">", whole,
                "</symbol>");
        }
        put(out, "<symbol id=\"notes-", Int{k}, "-middle\" viewBox=\"0 0 ", Int{112 * 1200}, " 56\"><use href=\"#",
            ART_SYMBOL_ID, "notes_", Int{k}, "\" x=\"", art_box.x, "\" y=\"", art_box.y, "\" width=\"", art_box.width,
            "\" height=\"", art_box.height, "\"/></symbol>");
        const std::string art_inner = stretched_art(k, art_box);
        for (std::int64_t n = 1; n <= o.lane_count; ++n) write_lane_symbol(out, o, k, n, art_inner);
    }
}


namespace {

// How far an element of a column's text reaches, in the column's units.
struct Extent {
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();
    // The leftmost place it may paint, as tight as the element tells: a line along the
    // edge ends where it ends, a text turned upright reaches its height across.
    double paints_from = -std::numeric_limits<double>::infinity();

    void add(double x, double y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// The value of the attribute NAME in a start tag as the column writer writes it
// (` NAME="VALUE"`).
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const std::size_t value = at + name.size() + 2;
        if (at == 0 || tag[at - 1] != ' ' || value > tag.size() || tag.substr(value - 2, 2) != "=\"") continue;
        const std::size_t end = tag.find('"', value);
        if (end == std::string_view::npos) return std::nullopt;
        return tag.substr(value, end - value);
    }
    return std::nullopt;
}

// A finite number read whole from `text`.
std::optional<double> finite_number(std::string_view text) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> number_attribute(std::string_view tag, std::string_view name) {
    const auto value = attribute(tag, name);
    return value ? finite_number(*value) : std::nullopt;
}

// The extent of the x y pairs of a polygon's points or of a path's data whose every
// command is an absolute move, line, curve or close; nothing for any other.
std::optional<Extent> pairs_extent(std::string_view s, bool path) {
    Extent e;
    bool x_next = true;
    double x = 0.0;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == ',' || (path && (c == 'M' || c == 'L' || c == 'C' || c == 'Q' || c == 'Z' || c == 'z'))) {
            ++i;
            continue;
        }
        double v = 0.0;
        const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
        if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
        i = static_cast<std::size_t>(end - s.data());
        if (!x_next) e.add(x, v);
        x = v;
        x_next = !x_next;
    }
    if (!x_next || e.left > e.right) return std::nullopt;
    return e;
}

// Whether a text's transform turns it about its own anchor (all it reaches is then
// within its reach of the anchor).
bool turns_about_anchor(std::string_view transform, std::string_view x, std::string_view y) {
    constexpr std::string_view ROTATE = "rotate(";
    if (transform.substr(0, ROTATE.size()) != ROTATE || transform.back() != ')') return false;
    const std::string_view args = transform.substr(ROTATE.size(), transform.size() - ROTATE.size() - 1);
    const std::size_t first = args.find(", ");
    const std::size_t second = first == std::string_view::npos ? first : args.find(", ", first + 2);
    if (second == std::string_view::npos) return false;
    return args.substr(first + 2, second - first - 2) == x && args.substr(second + 2) == y;
}

// How far the element reaches: `tag` is its start tag, `content` what lies between it
// and its end tag; nothing when it is not an element whose reach is known.
std::optional<Extent> element_extent(std::string_view name, std::string_view tag, std::string_view content) {
    if (name != "text" && attribute(tag, "transform")) return std::nullopt;
    Extent e;
    if (name == "line") {
        const auto x1 = number_attribute(tag, "x1"), y1 = number_attribute(tag, "y1");
        const auto x2 = number_attribute(tag, "x2"), y2 = number_attribute(tag, "y2");
        if (!x1 || !y1 || !x2 || !y2) return std::nullopt;
        e.add(*x1, *y1);
        e.add(*x2, *y2);
        // A stroke reaches across a line, not past its ends (the sheets set no caps).
        e.paints_from = *y1 == *y2 ? e.left : e.left - MAX_STROKE;
    } else if (name == "rect" || name == "use") {
        const auto w = number_attribute(tag, "width"), h = number_attribute(tag, "height");
        const auto x = attribute(tag, "x") ? number_attribute(tag, "x") : 0.0;
        const auto y = attribute(tag, "y") ? number_attribute(tag, "y") : 0.0;
        if (!x || !y || !w || !h) return std::nullopt;
        e.add(*x, *y);
        e.add(*x + *w, *y + *h);
        // The sheets stroke no rectangle; a use draws inside its box.
        e.paints_from = e.left;
    } else if (name == "path" || name == "polygon" || name == "polyline") {
        const auto data = attribute(tag, name == "path" ? "d" : "points");
        if (!data) return std::nullopt;
        auto pairs = pairs_extent(*data, name == "path");
        if (!pairs) return std::nullopt;
        e = *pairs;
        e.paints_from = e.left - MAX_STROKE;
    } else if (name == "text") {
        const auto xs = attribute(tag, "x"), ys = attribute(tag, "y");
        if (!xs || !ys) return std::nullopt;
        const auto x = finite_number(*xs), y = finite_number(*ys);
        if (!x || !y) return std::nullopt;
        const auto transform = attribute(tag, "transform");
        if (transform && !turns_about_anchor(*transform, *xs, *ys)) return std::nullopt;
        const double reach = TEXT_REACH * static_cast<double>(content.size() + 1);
        e.add(*x - reach, *y - reach);
        e.add(*x + reach, *y + reach);
        const bool upright = transform && (transform->starts_with("rotate(-90,") || transform->starts_with("rotate(90,"));
        e.paints_from = *x - (upright ? TEXT_REACH : reach);
    } else {
        return std::nullopt;
    }
    return e;
}

// The end of the start or empty tag that begins at `at` (just past its '>'), or npos.
std::size_t tag_end(std::string_view s, std::size_t at) {
    bool quoted = false;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        else if (s[i] == '>' && !quoted) return i + 1;
    }
    return std::string_view::npos;
}

}  // namespace

bool put_column_inside(TextBuffer& out, std::string_view column, double width, double height,
                       const ShownPart* shown) {
    const ShownPart box{0.0, 0.0, width, height};
    const ShownPart seen = shown == nullptr ? box
                                            : ShownPart{std::max(0.0, shown->left), std::max(0.0, shown->top),
                                                        std::min(width, shown->right), std::min(height, shown->bottom)};
    bool left_clear = true;
    std::size_t at = 0;
    while (at < column.size()) {
        const std::size_t start = column.find('<', at);
        if (start == std::string_view::npos || start + 1 >= column.size() || column[start + 1] == '/') break;
        out.append(column.data() + at, start - at);
        at = start;
        const std::size_t open_end = tag_end(column, start);
        if (open_end == std::string_view::npos) break;
        const std::string_view tag = column.substr(start, open_end - start);
        std::size_t name_end = 1;
        while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '/' && tag[name_end] != '>') ++name_end;
        const std::string_view name = tag.substr(1, name_end - 1);
        std::size_t end = open_end;
        std::string_view content;
        if (tag[tag.size() - 2] != '/') {
            // Up to the end tag that closes it.
            int depth = 1;
            std::size_t i = open_end;
            while (depth > 0) {
                i = column.find('<', i);
                if (i == std::string_view::npos) break;
                const std::size_t e = tag_end(column, i);
                if (e == std::string_view::npos) break;
                if (column[i + 1] == '/') --depth;
                else if (column[e - 2] != '/') ++depth;
                if (depth == 0) content = column.substr(open_end, i - open_end);
                i = e;
            }
            if (depth > 0) break;
            end = i;
        }
        const auto e = element_extent(name, tag, content);
        const bool outside = e && (e->right + MAX_STROKE < seen.left || e->left - MAX_STROKE > seen.right ||
                                   e->bottom + MAX_STROKE < seen.top || e->top - MAX_STROKE > seen.bottom);
        if (!outside) {
            // An element that may paint left of the box gets the box as its own clip:
            // a canvas the size of what it draws, not of the column.
            const bool clip = !e || e->paints_from < 0.0;
            if (clip) {
                out.append("<svg width=\"");
                append_plain(out, width);
                out.append("\" height=\"");
                append_plain(out, height);
                out.append("\">");
            }
            out.append(column.data() + start, end - start);
            if (clip) out.append("</svg>");
        }
        at = end;
    }
    // What is not read as elements is kept as written.
    if (at < column.size()) {
        out.append(column.data() + at, column.size() - at);
        left_clear = false;
    }
    return left_clear;
}

namespace {

// White space as the style rules are read: the White_Space characters and the four
// separators U+001C..U+001F.
bool is_css_space(char32_t c) { return text::is_white_space(c) || (c >= 0x1C && c <= 0x1F); }

// The text without white space at either end.
std::string_view strip(std::string_view s) {
    std::size_t pos = 0, start = s.size(), end = 0;
    while (pos < s.size()) {
        const std::size_t at = pos;
        if (!is_css_space(text::decode(s, pos))) {
            if (start == s.size()) start = at;
            end = pos;
        }
    }
    return start == s.size() ? std::string_view() : s.substr(start, end - start);
}

// Position past the white space starting at pos.
std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        std::size_t next = pos;
        if (!is_css_space(text::decode(s, next))) break;
        pos = next;
    }
    return pos;
}

// Splits at every `sep`, as Python's str.split(sep) does.
template <class F>
void split(std::string_view s, char sep, F each) {
    while (true) {
        const std::size_t at = s.find(sep);
        each(s.substr(0, at));
        if (at == std::string_view::npos) return;
        s.remove_prefix(at + 1);
    }
}

using Scope = std::map<std::string, std::string, std::less<>>;

// Selector -> custom property -> the value that wins (the last one written). A rule is a
// run of text without braces before "{" whose body holds no brace up to its "}"; the
// body of a nested block (the rules inside @media) is read as a rule of its own.
std::map<std::string, Scope, std::less<>> custom_properties(std::string_view style) {
    std::string plain;  // without comments
    plain.reserve(style.size());
    for (std::size_t pos = 0;;) {
        const std::size_t open = style.find("/*", pos);
        const std::size_t close = open == std::string_view::npos ? open : style.find("*/", open + 2);
        if (close == std::string_view::npos) {
            plain.append(style.substr(pos));
            break;
        }
        plain.append(style.substr(pos, open - pos));
        pos = close + 2;
    }
    std::map<std::string, Scope, std::less<>> found;
    const std::string_view t = plain;
    for (std::size_t pos = 0; pos < t.size();) {
        const std::size_t brace = t.find_first_of("{}", pos);
        if (brace == std::string_view::npos) break;
        if (brace > pos && t[brace] == '{') {
            const std::size_t close = t.find_first_of("{}", brace + 1);
            if (close != std::string_view::npos && t[close] == '}') {
                const std::string_view selectors = t.substr(pos, brace - pos);
                split(t.substr(brace + 1, close - brace - 1), ';', [&](std::string_view declaration) {
                    const std::size_t colon = declaration.find(':');
                    if (colon == std::string_view::npos) return;
                    const std::string_view name = strip(declaration.substr(0, colon));
                    if (!name.starts_with("--")) return;
                    const std::string_view value = strip(declaration.substr(colon + 1));
                    split(selectors, ',', [&](std::string_view selector) {
                        found[std::string(strip(selector))][std::string(name)] = std::string(value);
                    });
                });
                pos = close + 1;
                continue;
            }
        }
        pos = brace + 1;
    }
    return found;
}

// One var(...) at the start of `s`: its length, the name, and the fallback when it has
// one. The fallback may hold parentheses one level deep.
struct Var {
    std::size_t length = 0;
    std::string_view name;
    std::optional<std::string_view> fallback;
};
std::optional<Var> read_var(std::string_view s) {
    auto name_char = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    if (!s.starts_with("var(")) return std::nullopt;
    std::size_t pos = skip_space(s, 4);
    const std::size_t name_start = pos;
    if (s.substr(pos, 2) != "--") return std::nullopt;
    pos += 2;
    if (pos >= s.size() || !name_char(s[pos])) return std::nullopt;
    while (pos < s.size() && name_char(s[pos])) ++pos;
    Var v;
    v.name = s.substr(name_start, pos - name_start);
    pos = skip_space(s, pos);
    if (pos < s.size() && s[pos] == ',') {
        const std::size_t start = skip_space(s, pos + 1);
        pos = start;
        while (true) {
            pos = s.find_first_of("()", pos);
            if (pos == std::string_view::npos) return std::nullopt;
            if (s[pos] == ')') break;
            pos = s.find_first_of("()", pos + 1);
            if (pos == std::string_view::npos || s[pos] == '(') return std::nullopt;
            ++pos;
        }
        v.fallback = s.substr(start, pos - start);
    }
    if (pos >= s.size() || s[pos] != ')') return std::nullopt;
    v.length = pos + 1;
    return v;
}

// A property whose value leads back to itself never ends, and a chain of properties
// each using the next several times grows without bound: both stop here.
constexpr int MAX_VAR_DEPTH = 200;
constexpr std::size_t MAX_RESOLVED_BYTES = std::size_t{64} << 20;

Failure unresolved(std::string detail) { return Failure{FailureKind::unresolved_style, std::move(detail)}; }

// Appends `s` with every var(...) replaced by its value in `scope` (its fallback when the
// scope has none), itself resolved in turn.
// `origin` is the var of the text resolved at the outset that led here. In an attribute
// (`escape`), the values are written as attribute text.
std::optional<Failure> resolve(std::string& out, std::string_view s, const Scope& scope, int depth,
                               std::string_view origin = {}, bool escape = false) {
    for (std::size_t pos = 0;;) {
        const std::size_t at = s.find("var(", pos);
        if (at == std::string_view::npos) {
            out.append(s.substr(pos));
            return std::nullopt;
        }
        const std::optional<Var> v = read_var(s.substr(at));
        if (!v) {
            out.append(s.substr(pos, at + 1 - pos));
            pos = at + 1;
            continue;
        }
        out.append(s.substr(pos, at - pos));
        const std::string_view whole = s.substr(at, v->length);
        const auto found = scope.find(v->name);
        std::string_view value;
        if (found != scope.end()) {
            value = found->second;
        } else if (v->fallback) {
            value = *v->fallback;
        } else {
            return unresolved("the style sheet uses " + std::string(whole) + ", which no rule defines");
        }
        const std::string_view first = depth == 0 ? whole : origin;
        if (depth >= MAX_VAR_DEPTH)
            return unresolved("the style sheet's " + std::string(first) + " leads back to itself");
        if (escape) {
            std::string resolved;
            if (auto failed = resolve(resolved, strip(value), scope, depth + 1, first)) return failed;
            append_escaped(out, resolved);
        } else if (auto failed = resolve(out, strip(value), scope, depth + 1, first)) {
            return failed;
        }
        if (out.size() > MAX_RESOLVED_BYTES)
            return unresolved("the style sheet's " + std::string(first) + " grows beyond 64 MB");
        pos = at + v->length;
    }
}

}  // namespace

Result<RasterStyle, Failure> resolve_custom_properties(std::string_view style_sheet, std::string_view gradients) {
    using R = Result<RasterStyle, Failure>;
    const auto props = custom_properties(style_sheet);
    Scope inherited;
    for (std::string_view selector : {":root", "svg", "*"}) {
        const auto found = props.find(selector);
        if (found == props.end()) continue;
        for (const auto& [name, value] : found->second) inherited[name] = value;
    }
    RasterStyle result;
    if (auto failed = resolve(result.style_sheet, style_sheet, inherited, 0)) return R::failure(std::move(*failed));

    // Each gradient with the properties of the rule for its id over the inherited ones.
    std::string& out = result.gradients;
    std::string_view g = gradients;
    for (std::size_t pos = 0;;) {
        const std::size_t at = g.find('<', pos);
        if (at == std::string_view::npos) {
            out.append(g.substr(pos));
            break;
        }
        std::string_view tag;
        for (std::string_view name : {"linearGradient", "radialGradient"})
            if (g.substr(at + 1).starts_with(name) && g.substr(at + 1 + name.size()).starts_with(" id=\"")) tag = name;
        const std::size_t id_start = at + 1 + tag.size() + 5;
        const std::size_t id_end = tag.empty() ? g.npos : g.find('"', id_start);
        const std::size_t open_end = id_end == g.npos || id_end == id_start ? g.npos : g.find('>', id_end + 1);
        const std::string close = "</" + std::string(tag) + ">";
        const std::size_t close_at = open_end == g.npos ? g.npos : g.find(close, open_end + 1);
        if (close_at == g.npos) {
            out.append(g.substr(pos, at + 1 - pos));
            pos = at + 1;
            continue;
        }
        out.append(g.substr(pos, at - pos));
        Scope scope = inherited;
        const std::string selector = "#" + std::string(g.substr(id_start, id_end - id_start));
        if (const auto own = props.find(selector); own != props.end())
            for (const auto& [name, value] : own->second) scope[name] = value;
        const std::size_t end = close_at + close.size();
        if (auto failed = resolve(out, g.substr(at, end - at), scope, 0, {}, true))
            return R::failure(std::move(*failed));
        pos = end;
    }
    return result;
}


void put_raster_surround(TextBuffer& out, std::span<const ColumnBox> boxes, std::int64_t width, std::int64_t bottom) {
    auto rect = [&](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
        if (w <= 0 || h <= 0) return;
        put(out, "<rect x=\"", Int{x}, "\" y=\"", Int{y}, "\" width=\"", Int{w}, "\" height=\"", Int{h},
            "\" class=\"background\"/>");
    };
    std::int64_t cursor = 0;
    for (const ColumnBox& b : boxes) {
        rect(cursor, 0, b.x - cursor, bottom);
        rect(b.x, 0, b.width, b.y);
        rect(b.x, b.y + b.height, b.width, bottom - b.y - b.height);
        cursor = std::max(cursor, b.x + b.width);
    }
    rect(cursor, 0, width - cursor, bottom);
}

}  // namespace qs
