#include "drawing/render.h"

#include <algorithm>
#include <optional>
#include <string>

#include "drawing/body.h"
#include "drawing/density.h"
#include "drawing/elements.h"
#include "drawing/glyphs.h"
#include "drawing/header.h"
#include "drawing/legend.h"
#include "drawing/picture.h"
#include "drawing/time_map.h"
#include "drawing/time_marks.h"
#include "facts/facts.h"
#include "score/finish.h"
#include "text/base64.h"
#include "text/unicode.h"

namespace qs {

namespace {

constexpr std::size_t PART_BYTES = 64 * 1024;
constexpr int NOTE_SYMBOLS = 7;  // notes-0 .. notes-6, one per note image of a bar

// The image of the notes-K symbols.
ImageName symbol_image(int k) {
    char digit = static_cast<char>('0' + k);
    return ImageName().add("notes_").add(std::string_view(&digit, 1));
}

void write_symbols(TextBuffer& out, const DrawingOptions& o, bool embed) {
    for (int k = 0; k < NOTE_SYMBOLS; ++k) {
        const ImageName image = symbol_image(k);
        put(out, "<symbol id=\"notes-", Int{k}, "\" viewBox=\"0 0 112 56\">");
        put_note_image(out, o, embed, image.view());
        put(out, " x=\"", Num{-3}, "\" y=\"", Num{-3}, "\" width=\"", Num{118}, "\" height=\"", Num{62},
            "\"/></symbol>");
        put(out, "<symbol id=\"notes-", Int{k}, "-middle\" viewBox=\"0 0 ", Int{112 * 1200}, " 56\">");
        put_note_image(out, o, embed, image.view());
        put(out, " x=\"", Num{-37200}, "\" y=\"", Num{-3}, "\" width=\"", Num{141600}, "\" height=\"", Num{62},
            "\"/></symbol>");
        const double h = o.note_size;
        const double c = h / 56.0 * 32.0;
        const double r = h / 56.0 * 80.0;
        for (std::int64_t n = 1; n <= o.lane_count; ++n) {
            const double w = static_cast<double>(o.lane_width) * static_cast<double>(n + 1);
            const double m = static_cast<double>(o.lane_width) * static_cast<double>(n) - c - 2.0;
            const double x = (w - c - m - c) * 0.5;
            put(out, "<symbol id=\"notes-", Int{k}, '-', Int{n}, "\" viewBox=\"0 0 ", Plain{w}, ' ', Plain{h}, "\">");
            put(out, "<clipPath id=\"notes-", Int{k}, '-', Int{n}, "-left\"><rect x=\"0\" y=\"0\" width=\"", Plain{c},
                "\" height=\"", Plain{h}, "\"/></clipPath>");
            put(out, "<clipPath id=\"notes-", Int{k}, '-', Int{n}, "-middle\"><rect x=\"0\" y=\"0\" width=\"",
                Plain{m}, "\" height=\"", Plain{h}, "\"/></clipPath>");
            put(out, "<clipPath id=\"notes-", Int{k}, '-', Int{n}, "-right\"><rect x=\"", Plain{r},
                "\" y=\"0\" width=\"", Plain{c}, "\" height=\"", Plain{h}, "\"/></clipPath>");
            put(out, "<use href=\"#notes-", Int{k}, "\" x=\"", Plain{x}, "\" y=\"0\" width=\"", Plain{2.0 * h},
                "\" height=\"", Plain{h}, "\" clip-path=\"url(#notes-", Int{k}, '-', Int{n}, "-left)\"/>");
            put(out, "<use href=\"#notes-", Int{k}, "-middle\" x=\"", Plain{x + c}, "\" y=\"0\" width=\"",
                Plain{2.0 * (h * 1200.0)}, "\" height=\"", Plain{h}, "\" clip-path=\"url(#notes-", Int{k}, '-',
                Int{n}, "-middle)\"/>");
            put(out, "<use href=\"#notes-", Int{k}, "\" x=\"", Plain{x + c + m + c - 2.0 * h},
                "\" y=\"0\" width=\"", Plain{2.0 * h}, "\" height=\"", Plain{h}, "\" clip-path=\"url(#notes-",
                Int{k}, '-', Int{n}, "-right)\"/></symbol>");
        }
    }
}

// The symbols depend on a few options only and are the same on every page drawn with
// them: each thread keeps the text of the last set it wrote (a kilobyte per lane,
// written in a fraction of the time the numbers take to format).
void put_symbols(TextBuffer& out, const DrawingOptions& o, bool embed) {
    struct Memo {
        std::string note_host, note_asset_extension;
        std::int32_t note_size = -1, lane_width = -1, lane_count = -1;
        bool embed = false;
        TextBuffer text;
    };
    thread_local Memo memo;
    if (memo.note_size != o.note_size || memo.lane_width != o.lane_width || memo.lane_count != o.lane_count ||
        memo.embed != embed || memo.note_host != o.note_host || memo.note_asset_extension != o.note_asset_extension) {
        memo.note_size = -1;  // not valid until written
        memo.text.clear();
        write_symbols(memo.text, o, embed);
        memo.embed = embed;
        memo.note_host = o.note_host;
        memo.note_asset_extension = o.note_asset_extension;
        memo.note_size = o.note_size;
        memo.lane_width = o.lane_width;
        memo.lane_count = o.lane_count;
    }
    out.append(memo.text.data(), memo.text.size());
}

std::uint64_t digits(std::int64_t v) {
    std::uint64_t n = v < 0 ? 2 : 1;
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    for (std::uint64_t rest = magnitude; rest >= 10; rest /= 10) ++n;
    return n;
}

// "123 MB", "1.7 GB".
std::string byte_text(std::uint64_t bytes) {
    std::string t;
    if (bytes >= 1'000'000'000) {
        append_int(t, static_cast<std::int64_t>(bytes / 1'000'000'000));
        put(t, '.', Int{static_cast<std::int64_t>(bytes / 100'000'000 % 10)}, " GB");
    } else {
        put(t, Int{static_cast<std::int64_t>(bytes / 1'000'000)}, " MB");
    }
    return t;
}

Failure too_large(std::uint64_t bytes) {
    std::string t = "about ";
    put(t, byte_text(bytes), " of SVG (limit ", byte_text(MAX_PAGE_BYTES), ")");
    return Failure{FailureKind::too_large, std::move(t)};
}

// The size of what the columns certainly hold, from counts alone: bar and beat lines,
// a flag or a speed mark per event and per bar in every column, a bar label per bar,
// the lanes, a glyph per note, and every slide reaching a column drawn whole in it
// (a path segment per step, a marker per visible relay). Numbers count the digits of
// the column's edges and height, so the sum is close to the text these items become.
std::uint64_t page_bytes(const DrawingOptions& o, bool embed, const Score& score, const TimingMap& timing,
                         const std::vector<std::pair<std::int64_t, std::int64_t>>& columns,
                         const std::vector<double>& heights, const std::vector<ColumnWriter::SlideLoad>& slides) {
    using namespace element;
    std::uint64_t speeds = 0;
    for (const Event& e : score.events) speeds += e.speed ? 1 : 0;
    const std::uint64_t flags = score.events.size() - speeds;
    const std::uint64_t xl = digits(round_even(o.margin_x));
    const std::uint64_t xr = digits(round_even(o.margin_x + static_cast<double>(o.lane_width) * o.lane_count));
    const std::uint64_t lanes = o.lane_count > 0 ? static_cast<std::uint64_t>(o.lane_count) + 1 : 1;
    const std::uint64_t lane = digits(o.lane_width);
    std::uint64_t total = 4096 + o.style_sheet.size() + 60 * score.active_notes.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto [start, end] = columns[i];
        const std::uint64_t y = digits(round_even(heights[i]));
        const std::uint64_t bars = static_cast<std::uint64_t>(end - start) + 1;
        std::uint64_t beats = 0;
        for (std::int64_t n = start; n <= end; ++n) {
            const Event& e = event_at(timing, from_integer(n));
            const Fraction length = e.bar_length ? *e.bar_length : from_integer(4);
            const std::int64_t f = floor(length);
            const std::int64_t c = std::min(length.denominator == 1 ? f : f + 1, MAX_BEAT_LINES_PER_BAR + 1);
            beats += c > 1 ? static_cast<std::uint64_t>(c - 1) : 0;
        }
        // Lane lines, bar and beat lines, flags (the shorter tail), speed lines and
        // their numbers (one digit), a label per bar, the slides' outlines (two curves
        // a step) and relay markers.
        total += 200 + lanes * line_size(1, 1, 1, y, LANE_LINE_END) +
                 bars * line_size(xl, y, xr, y, BAR_LINE_END) + beats * line_size(xl, y, xr, y, BEAT_LINE_END) +
                 (flags + bars) * line_size(1, y, xl, y, EVENT_FLAG_END) +
                 speeds * (line_size(xl, y, xr, y, SPEED_LINE_END) + speed_text_size(xl, y, 1)) + bars * 60 +
                 slides[i].steps * 2 * curve_size(xl, y) + slides[i].relays * relay_marker_size(o, embed, xl, y, lane);
    }
    return total;
}

std::string title_text(const Meta& meta) {
    std::string t;
    if (meta.title) t.append(*meta.title);
    if (meta.artist) {
        if (meta.title) t.append(" - ");
        t.append(*meta.artist);
    }
    return t.empty() ? std::string("Untitled") : t;
}

std::string subtitle_text(const Meta& meta, const DrawingOptions& o) {
    std::string t;
    if (meta.difficulty && !meta.difficulty->empty()) {
        std::optional<double> v = parse_float_literal(*meta.difficulty);
        if (!(v && *v == 0.0)) {
            t.append(text::to_upper(*meta.difficulty));
            t.push_back(' ');
        }
    }
    if (meta.playlevel && !meta.playlevel->empty()) {
        t.append(*meta.playlevel);
        t.push_back(' ');
    }
    put(t, ATTRIBUTION_TEXT, "Generated by ", o.generator);
    return t;
}

}  // namespace

std::int64_t bar_count(const Score& score) { return std::min(bars_to_last_note(score), MAX_PAGE_BARS); }

std::vector<std::pair<std::int64_t, std::int64_t>> cut_columns(const TimingMap& timing, std::int64_t bars) {
    std::vector<std::pair<std::int64_t, std::int64_t>> columns;
    Event running = initial_timing_state();
    std::int64_t s = 0;
    for (std::int64_t j = 0; j <= bars; ++j) {
        const Event& e = event_at(timing, from_integer(j));
        const std::int64_t length = e.sentence_length.value_or(4);
        const std::int64_t previous = running.sentence_length.value_or(4);
        if (j != s && (e.section != running.section || length != previous || j == bars || j == s + length)) {
            columns.emplace_back(s, j);
            s = j;
        }
        running = merge_event(running, e);
    }
    return columns;
}

PagePlan plan_page(const DrawingOptions& o, TimingMap& timing, std::int64_t bars) {
    PagePlan plan;
    plan.columns = cut_columns(timing, bars);
    plan.column_width = column_width(o);
    plan.heights.reserve(plan.columns.size());
    double width_sum = 0.0;
    for (const auto& [start, end] : plan.columns) {
        plan.heights.push_back(column_height(o, timing, start, end));
        const double h = plan.heights.back();
        width_sum += plan.column_width;
        plan.height_max = plan.heights.size() == 1 || h > plan.height_max ? h : plan.height_max;
    }
    plan.page_width = round_even(width_sum + 2.0 * o.margin_x);
    plan.page_height = round_even(plan.height_max + 4.0 * o.margin_y + o.meta_height);
    return plan;
}

std::vector<std::pair<std::int64_t, std::int64_t>> column_origins(const DrawingOptions& o, const PagePlan& plan) {
    std::vector<std::pair<std::int64_t, std::int64_t>> origins;
    origins.reserve(plan.columns.size());
    double offset = 0.0;
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
        origins.emplace_back(round_even(offset + o.margin_x), round_even(plan.height_max - plan.heights[i] + o.margin_y));
        offset += plan.column_width;
    }
    return origins;
}

namespace {

constexpr std::string_view SVG_ROOT_OPEN =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ";

// The page size and each column's left edge and width, as the text states them.
void fill_facts(PageFacts& facts, const DrawingOptions& o, const PagePlan& plan) {
    facts.width = static_cast<double>(plan.page_width);
    facts.height = static_cast<double>(plan.page_height);
    facts.columns.clear();
    for (const auto& [left, top] : column_origins(o, plan)) {
        facts.columns.emplace_back(static_cast<double>(left), static_cast<double>(round_even(plan.column_width)));
    }
}

// The header's texts, written once and measured for the fitted sizes.
struct HeaderTexts {
    std::string title;
    std::string subtitle;
    std::int64_t x = 0;  // left edge of both, right of the jacket
};

// Where the picture's extras go: the header band grows to hold the chart's facts, and
// the legend and the density curve follow it, each across the page. The page grows
// (taller, and wide enough for them) only when one of them is drawn.
struct ExtrasLayout {
    bool on = false;
    bool header_facts = false;
    FactHeader header;
    double band = 0.0;  // the band's content height (at least meta_height)
    LegendPlan legend;
    bool density = false;
    ChartFacts facts;
    std::vector<double> times;  // of the notes that count, for the curve
    double x = 0.0;             // left edge and width of the legend and the curve
    double width = 0.0;
    double legend_top = 0.0;
    double density_top = 0.0;
};

// The narrowest page that holds the extras: the facts right of the jacket, a legend cell.
constexpr double EXTRAS_PAGE_WIDTH = 960.0;

// The root element and the definitions: style, gradients, the note symbols and the
// embedded art (the size of the art's symbols is returned); in the raster form
// (raster_form.h) with the custom properties of the style and the gradients resolved
// (a failure when one has no value) and the note symbols drawn as patterns.
Result<std::uint64_t, Failure> put_definitions(TextBuffer& out, const DrawingOptions& o,
                                               const PictureExtras& extras, const PagePlan& plan,
                                               const HeaderTexts& header, std::span<const std::string> art) {
    out.append(SVG_ROOT_OPEN.data(), SVG_ROOT_OPEN.size());
    put_root_size(out, plan.page_width, plan.page_height, extras.viewport);
    out.append("><defs><style>", 14);
    const TitleRoom fit{header.title, header.subtitle,
                        static_cast<double>(plan.page_width) - static_cast<double>(header.x) - MARGIN_RIGHT};
    if (extras.raster_form) {
        TextBuffer style;
        put_picture_style(style, o, extras, fit);
        auto resolved = resolve_custom_properties(style.view(), GRADIENT_DEFINITIONS);
        if (!resolved.ok()) return Result<std::uint64_t, Failure>::failure(resolved.error());
        append_style_text(out, resolved.value().style_sheet);
        put(out, "</style>", std::string_view(resolved.value().gradients));
        write_note_symbols_raster(out, o);
    } else {
        // The rules this module adds are plain text (numbers, base64, percent-encoded
        // media types): only the caller's sheet can call for another form.
        if (is_plain_style_text(caller_style_sheet(o.style_sheet))) {
            put_picture_style(out, o, extras, fit);
        } else {
            TextBuffer style;
            put_picture_style(style, o, extras, fit);
            append_style_text(out, style.view());
        }
        put(out, "</style>", GRADIENT_DEFINITIONS);
        put_symbols(out, o, !art.empty());
    }
    const std::size_t before_art = out.size();
    put_art_symbols(out, art, extras.raster_form);
    const std::uint64_t art_bytes = out.size() - before_art;
    out.append("</defs>", 7);
    return art_bytes;
}

// The base64 text of the jacket and the fonts.
std::uint64_t embedded_file_bytes(const PictureExtras& extras) {
    std::uint64_t bytes = extras.jacket ? text::base64_size(extras.jacket->bytes.size()) : 0;
    for (const EmbeddedFile& font : extras.fonts) bytes += text::base64_size(font.bytes.size());
    return bytes;
}

// Where the band below the columns begins.
std::int64_t band_top(const DrawingOptions& o, const PagePlan& plan) {
    return round_even(plan.height_max + 2.0 * o.margin_y);
}

// The background above the band.
void put_page_background(TextBuffer& out, const DrawingOptions& o, const PagePlan& plan) {
    put(out, "<rect x=\"0\" y=\"0\" width=\"", Int{plan.page_width}, "\" height=\"", Int{band_top(o, plan)},
        "\" class=\"background\"/>");
}

// The band below the columns, jacket, title and subtitle, and the extras.
void put_header(TextBuffer& out, const DrawingOptions& o, const PictureExtras& extras, const PagePlan& plan,
                const Meta& meta, const HeaderTexts& header, const ExtrasLayout& layout) {
    const double my = o.margin_y;
    const double meta_height = o.meta_height;
    const std::int64_t y0 = band_top(o, plan);
    put(out, "<rect x=\"0\" y=\"", Int{y0}, "\" width=\"", Int{plan.page_width}, "\" height=\"",
        layout.on ? Rounded{static_cast<double>(plan.page_height - y0)} : Rounded{2.0 * my + meta_height},
        "\" class=\"meta\"/>");
    put(out, "<line x1=\"0\" y1=\"", Int{y0}, "\" x2=\"", Int{plan.page_width}, "\" y2=\"", Int{y0},
        "\" class=\"meta-line\"/>");
    const Int jacket_x{2 * static_cast<std::int64_t>(o.margin_x)};
    const Rounded jacket_y{plan.height_max + 3.0 * my};
    // The rasteriser draws an SVG image on a canvas as large as the one it is drawn on:
    // in the raster form the jacket has a viewport of its own size.
    if (extras.raster_form) {
        put(out, "<svg x=\"", jacket_x, "\" y=\"", jacket_y, "\" width=\"", Int{o.meta_height}, "\" height=\"",
            Int{o.meta_height}, "\">");
    }
    out.append("<image href=\"", 13);
    if (extras.jacket) {
        put_data_uri(out, *extras.jacket);
    } else {
        put(out, Esc{meta.jacket && !meta.jacket->empty() ? std::string_view(*meta.jacket)
                                                          : std::string_view(DEFAULT_JACKET_URL)});
    }
    if (extras.raster_form) {
        put(out, "\" x=\"0\" y=\"0\" width=\"", Int{o.meta_height}, "\" height=\"", Int{o.meta_height}, "\"/></svg>");
    } else {
        put(out, "\" x=\"", jacket_x, "\" y=\"", jacket_y, "\" width=\"", Int{o.meta_height}, "\" height=\"",
            Int{o.meta_height}, "\"/>");
    }
    if (layout.on) {
        if (layout.header_facts) {
            put_fact_header(out, layout.header, static_cast<double>(header.x), static_cast<double>(y0) + my);
        } else {
            put(out, "<text x=\"", Int{header.x}, "\" y=\"", Rounded{plan.height_max + meta_height + 3.0 * my - 16.0},
                "\" class=\"title\">", Esc{header.title}, "</text>");
            put(out, "<text x=\"", Int{header.x}, "\" y=\"", Rounded{plan.height_max + meta_height / 3.0 + 3.0 * my - 8.0},
                "\" class=\"subtitle\">", Esc{header.subtitle}, "</text>");
        }
        if (!layout.legend.entries.empty()) put_legend(out, layout.legend, layout.x, layout.legend_top);
        if (layout.density) {
            put_density(out, layout.times, layout.facts.nps_peak, layout.facts.nps_peak_at_seconds,
                        layout.facts.nps_average, layout.facts.duration_seconds, layout.x, layout.density_top,
                        layout.width);
        }
        return;
    }
    put(out, "<text x=\"", Int{header.x}, "\" y=\"", Rounded{plan.height_max + meta_height + 3.0 * my - 16.0},
        "\" class=\"title\">", Esc{header.title}, "</text>");
    put(out, "<text x=\"", Int{header.x}, "\" y=\"", Rounded{plan.height_max + meta_height / 3.0 + 3.0 * my - 8.0},
        "\" class=\"subtitle\">", Esc{header.subtitle}, "</text>");
}

// The page's text on its way to the sink in parts of about PART_BYTES.
class PageOutput {
public:
    PageOutput(const SvgSink& sink, std::size_t head_bytes, std::size_t expected)
        : sink_(sink), buffer_(take_buffer(PART_BYTES + head_bytes)), expected_(expected) {}
    ~PageOutput() { give_buffer(std::move(buffer_)); }  // what the sink did not keep serves the next page
    PageOutput(const PageOutput&) = delete;
    PageOutput& operator=(const PageOutput&) = delete;

    TextBuffer& text() { return buffer_; }
    // What the work budget counts: the text but the embedded files (jacket, fonts,
    // note art), which the caller chose and which cost no drawing.
    std::uint64_t size() const { return written_ + buffer_.size() - embedded_; }
    void add_embedded(std::uint64_t bytes) { embedded_ += bytes; }
    bool full() const { return buffer_.size() >= PART_BYTES; }
    // Hands the buffer to the sink; false when the sink stops.
    bool flush(bool more) {
        const std::size_t part = buffer_.size();
        written_ += part;
        const bool go_on = sink_(buffer_, expected_);
        expected_ = 0;
        buffer_.clear();
        // When the sink kept the part, the next one gets room for one of its size, so
        // that it rarely has to grow (which would leave holes between the kept parts).
        if (more && buffer_.capacity() == 0) buffer_ = take_buffer(std::max(2 * PART_BYTES, part + part / 4));
        return go_on;
    }

private:
    const SvgSink& sink_;
    TextBuffer buffer_;
    std::size_t expected_;
    std::uint64_t written_ = 0;
    std::uint64_t embedded_ = 0;
};

// A few hundred bytes per note and some kilobytes per column, generously. The count
// leaves out some of the text (ticks, labels, overlays): with an eighth more, the
// receiver's first allocation is nearly always the last one.
std::size_t expected_size(std::size_t head_bytes, const PagePlan& plan, const Score& score, std::uint64_t counted) {
    std::size_t expected = head_bytes + 4096 * plan.columns.size() + 512 * score.active_notes.size();
    expected = std::max<std::size_t>(expected, static_cast<std::size_t>(counted + counted / 8));
    return expected < (std::size_t{1} << 28) ? expected : std::size_t{1} << 28;
}

std::size_t head_size(const DrawingOptions& o, const PictureExtras& extras) {
    std::size_t bytes = 64 * 1024 + o.style_sheet.size() +
                        7 * (400 + 1100 * static_cast<std::size_t>(o.lane_count > 0 ? o.lane_count : 0));
    if (extras.jacket) bytes += text::base64_size(extras.jacket->bytes.size());
    for (const EmbeddedFile& font : extras.fonts) bytes += text::base64_size(font.bytes.size()) + 80;
    return bytes;
}

// The extras' places; widens and lengthens the page for them.
ExtrasLayout plan_extras(const DrawingOptions& o, const PictureExtras& extras, const Score& score, const Lyric* lyric,
                         TimingMap& timing, const Rendering& rendering, const HeaderTexts& header, PagePlan& plan) {
    ExtrasLayout layout;
    layout.on = extras.header_facts || extras.legend || extras.density;
    if (!layout.on) return layout;
    const double mx = o.margin_x;
    const double my = o.margin_y;
    plan.page_width = std::max<std::int64_t>(plan.page_width, round_even(EXTRAS_PAGE_WIDTH));
    const double width = static_cast<double>(plan.page_width);
    layout.header_facts = extras.header_facts;
    layout.density = extras.density;
    if (extras.header_facts || extras.density) layout.facts = chart_facts(score);
    layout.band = o.meta_height;
    if (extras.header_facts) {
        std::string credit;
        put(credit, ATTRIBUTION_TEXT, "Generated by ", o.generator);
        layout.header = plan_fact_header(layout.facts, credit, width - static_cast<double>(header.x) - MARGIN_RIGHT);
        layout.band = std::max(layout.band, layout.header.height);
    }
    layout.x = 2.0 * mx;
    layout.width = std::max(1.0, width - 4.0 * mx);
    double y = static_cast<double>(round_even(plan.height_max + 2.0 * my)) + 2.0 * my + layout.band;
    if (extras.legend) {
        layout.legend = plan_legend(legend_entries(score, lyric, rendering, extras.time_marks), layout.width);
        if (!layout.legend.entries.empty()) {
            layout.legend_top = y;
            y += layout.legend.height + my;
        }
    }
    if (extras.density && layout.facts.combo > 0) {
        layout.times = combo_note_times(score, timing);
        layout.density_top = y;
        y += DENSITY_HEIGHT + my;
    } else {
        layout.density = false;
    }
    plan.page_height = round_even(y);
    return layout;
}

// What a picture is before a byte of it is written: the overlays, the columns, the
// header's texts and the extras' places, the page grown for them.
struct PicturePlan {
    Rendering rendering;
    PagePlan plan;
    HeaderTexts header;
    ExtrasLayout layout;
};

PicturePlan plan_picture(const DrawingOptions& o, const PictureExtras& extras, const Score& score, const Lyric* lyric,
                         TimingMap& timing) {
    PicturePlan p;
    p.rendering = Rendering{compute_overlays(o, score, timing), extras.embed_note_art || extras.raster_form};
    p.rendering.fit_texts = extras.theme != Theme::plain;
    p.plan = plan_page(o, timing, bar_count(score));
    p.header = HeaderTexts{title_text(score.meta), subtitle_text(score.meta, o),
                           static_cast<std::int64_t>(o.meta_height) + 4 * static_cast<std::int64_t>(o.margin_x)};
    p.layout = plan_extras(o, extras, score, lyric, timing, p.rendering, p.header, p.plan);
    return p;
}

// The raster form leaves out what lies wholly outside a column, and draws a column
// without its clip where it can, painting what surrounds the columns again after them
// (raster_form.h): where only this module's style sheets draw.
bool lean_raster_columns(const DrawingOptions& o, const PictureExtras& extras) {
    return extras.raster_form && caller_style_sheet(o.style_sheet).empty();
}

// `map` is given when the columns carry time marks; `after` writes what follows the
// columns.
template <class After>
Result<bool, Failure> write_columns(PageOutput& page, ColumnWriter& writer, const DrawingOptions& o,
                                    const PagePlan& plan, const PictureExtras& extras, const PageTimeMap* map,
                                    After after) {
    TextBuffer& out = page.text();
    const auto origins = column_origins(o, plan);
    const std::size_t count = plan.columns.size();
    const bool lean = lean_raster_columns(o, extras);
    TextBuffer scratch, kept;
    std::vector<ColumnBox> boxes;
    for (std::size_t i = 0; i < count; ++i) {
        // What the count leaves out (overlays, labels, ticks) can still pass the
        // budget: then the columns so far tell how large the page would be.
        if (const std::uint64_t so_far = page.size(); so_far > MAX_PAGE_BYTES) {
            return Result<bool, Failure>::failure(too_large(i > 0 ? so_far / i * count : so_far));
        }
        if (page.full() && !page.flush(true)) return false;
        const double h = plan.heights[i];
        if (lean) {
            const ColumnBox box{origins[i].first, origins[i].second, round_even(plan.column_width), round_even(h)};
            boxes.push_back(box);
            // The writer takes the columns in order, each one (its cursor carries on).
            writer.write(plan.columns[i].first, plan.columns[i].second, scratch);
            if (map != nullptr) put_time_marks(scratch, *map, i, extras.time_marks, extras.time_mark_seconds);
            // A document of a part of the page holds what that part shows.
            std::optional<ShownPart> shown;
            if (extras.viewport) {
                const Viewport& v = *extras.viewport;
                shown = ShownPart{v.x - static_cast<double>(box.x), v.y - static_cast<double>(box.y),
                                  v.x + v.width - static_cast<double>(box.x), v.y + v.height - static_cast<double>(box.y)};
                if (shown->right < -MAX_STROKE || shown->left > static_cast<double>(box.width) + MAX_STROKE ||
                    shown->bottom < -MAX_STROKE || shown->top > static_cast<double>(box.height) + MAX_STROKE) {
                    scratch.clear();
                    continue;
                }
            }
            if (put_column_inside(kept, scratch.view(), static_cast<double>(box.width),
                                  static_cast<double>(box.height), shown ? &*shown : nullptr)) {
                put(out, "<g transform=\"translate(", Int{box.x}, ' ', Int{box.y}, ")\">", kept.view(), "</g>");
            } else {
                put(out, "<svg x=\"", Int{box.x}, "\" y=\"", Int{box.y}, "\" width=\"", Int{box.width},
                    "\" height=\"", Int{box.height}, "\">", kept.view(), "</svg>");
            }
            scratch.clear();
            kept.clear();
            continue;
        }
        put(out, "<svg x=\"", Int{origins[i].first}, "\" y=\"", Int{origins[i].second}, "\" width=\"",
            Rounded{plan.column_width}, "\" height=\"", Rounded{h}, "\">");
        writer.write(plan.columns[i].first, plan.columns[i].second, out);
        if (map != nullptr) put_time_marks(out, *map, i, extras.time_marks, extras.time_mark_seconds);
        out.append("</svg>", 6);
    }
    if (lean) put_raster_surround(out, boxes, plan.page_width, band_top(o, plan));
    after(out);
    out.append("</svg>", 6);
    if (page.size() > MAX_PAGE_BYTES) return Result<bool, Failure>::failure(too_large(page.size()));
    return page.flush(false);
}

}  // namespace

Result<bool, Failure> render_page(const DrawingOptions& o, const PictureExtras& extras, const Score& score,
                                  const Lyric* lyric, const SvgSink& sink, PageFacts* facts) {
    TimingMap timing = build_timing_map(score.events);
    const PicturePlan picture = plan_picture(o, extras, score, lyric, timing);
    const PagePlan& plan = picture.plan;
    const Rendering& rendering = picture.rendering;
    const HeaderTexts& header = picture.header;
    ColumnWriter writer(o, score, timing, lyric, rendering);
    std::optional<PageTimeMap> map;
    if (extras.time_marks != TimeMarks::none) map = page_time_map(o, plan, timing);
    const std::uint64_t counted =
        page_bytes(o, rendering.embed_note_art, score, timing, plan.columns, plan.heights,
                   writer.slide_load(plan.columns)) +
        (map ? time_marks_bytes(*map, extras.time_marks, extras.time_mark_seconds) : 0);
    if (counted > MAX_PAGE_BYTES) return Result<bool, Failure>::failure(too_large(counted));

    std::vector<std::string> art;
    if (rendering.embed_note_art) {
        for (int k = 0; k < NOTE_SYMBOLS; ++k) art.emplace_back(symbol_image(k).view());
        for (std::string& name : writer.note_images(plan.columns)) {
            if (std::find(art.begin(), art.end(), name) == art.end()) art.push_back(std::move(name));
        }
    }
    if (facts != nullptr) fill_facts(*facts, o, plan);
    const std::size_t head_bytes = head_size(o, extras);
    PageOutput page(sink, head_bytes, expected_size(head_bytes, plan, score, counted));
    auto art_bytes = put_definitions(page.text(), o, extras, plan, header, art);
    if (!art_bytes.ok()) return Result<bool, Failure>::failure(art_bytes.error());
    put_page_background(page.text(), o, plan);
    // The header is drawn after unclipped columns, over what they drew past their boxes.
    const bool header_last = lean_raster_columns(o, extras);
    auto header_part = [&](TextBuffer& out) {
        // A part of the page above the band shows none of it.
        if (header_last && extras.viewport &&
            extras.viewport->y + extras.viewport->height < static_cast<double>(band_top(o, plan)) - MAX_STROKE)
            return;
        put_header(out, o, extras, plan, score.meta, header, picture.layout);
    };
    if (!header_last) header_part(page.text());
    page.add_embedded(art_bytes.value() + embedded_file_bytes(extras));
    return write_columns(page, writer, o, plan, extras, map ? &*map : nullptr, [&](TextBuffer& out) {
        if (header_last) header_part(out);
    });
}

PagePlan plan_picture_page(const DrawingOptions& options, const PictureExtras& extras, const Score& score,
                           const Lyric* lyric, TimingMap& timing) {
    return plan_picture(options, extras, score, lyric, timing).plan;
}

Result<bool, Failure> render_svg_to(const DrawingOptions& options, const Score& score, const Lyric* lyric,
                                    const SvgSink& sink) {
    return render_page(options, PictureExtras{}, score, lyric, sink, nullptr);
}

Result<std::string, Failure> render_svg(const DrawingOptions& options, const Score& score, const Lyric* lyric) {
    std::string out;
    auto done = render_svg_to(options, score, lyric, [&](TextBuffer& part, std::size_t expected) {
        if (out.empty()) out.reserve(expected);
        out.append(part.view());
        return true;
    });
    if (!done) return Result<std::string, Failure>::failure(done.error());
    return out;
}

}  // namespace qs
