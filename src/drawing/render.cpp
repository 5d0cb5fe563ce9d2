#include "drawing/render.h"

#include <algorithm>
#include <string>

#include "drawing/body.h"
#include "score/finish.h"
#include "text/unicode.h"

namespace qs {

namespace {

constexpr std::size_t PART_BYTES = 64 * 1024;

std::string percent(const char* prefix, double ratio) {
    std::string s(prefix);
    append_two_decimals(s, ratio * 100.0);
    s.push_back('%');
    return s;
}

void write_symbols(TextBuffer& out, const DrawingOptions& o) {
    for (int k = 0; k < 7; ++k) {
        put(out, "<symbol id=\"notes-", Int{k}, "\" viewBox=\"0 0 112 56\"><image href=\"", o.note_host, "/notes_",
            Int{k}, '.', o.note_asset_extension, "\" x=\"", Num{-3}, "\" y=\"", Num{-3}, "\" width=\"", Num{118},
            "\" height=\"", Num{62}, "\"/></symbol>");
        put(out, "<symbol id=\"notes-", Int{k}, "-middle\" viewBox=\"0 0 ", Int{112 * 1200},
            " 56\"><image href=\"", o.note_host, "/notes_", Int{k}, '.', o.note_asset_extension, "\" x=\"",
            Num{-37200}, "\" y=\"", Num{-3}, "\" width=\"", Num{141600}, "\" height=\"", Num{62},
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
void put_symbols(TextBuffer& out, const DrawingOptions& o) {
    struct Memo {
        std::string note_host, note_asset_extension;
        std::int32_t note_size = -1, lane_width = -1, lane_count = -1;
        TextBuffer text;
    };
    thread_local Memo memo;
    if (memo.note_size != o.note_size || memo.lane_width != o.lane_width || memo.lane_count != o.lane_count ||
        memo.note_host != o.note_host || memo.note_asset_extension != o.note_asset_extension) {
        memo.note_size = -1;  // not valid until written
        memo.text.clear();
        write_symbols(memo.text, o);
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
    for (std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); a >= 10; a /= 10) ++n;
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
std::uint64_t page_bytes(const DrawingOptions& o, const Score& score, const TimingMap& timing,
                         const std::vector<std::pair<std::int64_t, std::int64_t>>& columns,
                         const std::vector<double>& heights, const std::vector<ColumnWriter::SlideLoad>& slides) {
    std::uint64_t speeds = 0;
    for (const Event& e : score.events) speeds += e.speed ? 1 : 0;
    const std::uint64_t flags = score.events.size() - speeds;
    const std::uint64_t xl = digits(round_even(o.margin_x));
    const std::uint64_t xr = digits(round_even(o.margin_x + static_cast<double>(o.lane_width) * o.lane_count));
    const std::uint64_t lanes = o.lane_count > 0 ? static_cast<std::uint64_t>(o.lane_count) + 1 : 1;
    const std::uint64_t relay = 62 + o.note_host.size() + o.note_asset_extension.size() + xl +
                                2 * digits(o.lane_width);
    std::uint64_t total = 4096 + o.style_sheet.size() + 60 * score.active_notes.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto [start, end] = columns[i];
        const std::uint64_t y = digits(round_even(heights[i]));
        const std::uint64_t line = 40 + xl + xr + 2 * y;  // a line across the lanes, without its class
        const std::uint64_t bars = static_cast<std::uint64_t>(end - start) + 1;
        std::uint64_t beats = 0;
        for (std::int64_t n = start; n <= end; ++n) {
            const Event& e = event_at(timing, from_integer(n));
            const Fraction length = e.bar_length ? *e.bar_length : from_integer(4);
            const std::int64_t f = floor(length);
            const std::int64_t c = std::min(length.denominator == 1 ? f : f + 1, MAX_BEAT_LINES_PER_BAR + 1);
            beats += c > 1 ? static_cast<std::uint64_t>(c - 1) : 0;
        }
        total += 200 + lanes * (40 + 2 * y) + bars * (line + 8) + beats * (line + 9) +
                 (flags + bars) * (41 + xl + 2 * y + 10) + speeds * (line + 10 + 42 + xl + y + 1) + bars * 60 +
                 slides[i].steps * 2 * (6 + 3 * xl + 3 * y) + slides[i].relays * (relay + y);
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

std::int64_t bar_count(const Score& score) {
    if (score.active_notes.empty()) return 0;
    const NoteIndex last = score.active_notes.back();
    if (last >= score.notes.size()) return 0;
    const Fraction& p = bar(score.notes[last]);
    const std::int64_t f = floor(p);
    return std::min(p.denominator == 1 ? f : f + 1, MAX_PAGE_BARS);
}

std::vector<Overlay> compute_overlays(const DrawingOptions& options, const Score& score, TimingMap& timing) {
    std::vector<Overlay> overlays;
    if (!options.skill) return overlays;
    const std::vector<Event>& events = score.events;
    const std::optional<MusicMeta>& mm = options.music_meta;
    const BarTimeTable bar_times = prepare_bar_at_time(events);
    auto at = [&](double seconds) { return nearest_fraction(bar_at_time(bar_times, seconds)); };
    if (mm) {
        for (const Event& e : events) {
            if (!e.text || *e.text != SUPER_FEVER_TEXT) continue;
            overlays.emplace_back(OverlayRect{"fever-duration", e.bar, at(mm->fever_end_time)});
            overlays.emplace_back(OverlayText{"skill-score", percent("multi+", mm->fever_score), e.bar});
        }
    }
    std::size_t i = 0;
    for (const Event& e : events) {
        if (!e.text || *e.text != SKILL_TEXT) continue;
        const double t = float_time(timing, e.bar);
        overlays.emplace_back(OverlayRect{"skill-great", at(t - 1.0 / 12.0), at(t + 5.0 + 1.0 / 12.0)});
        overlays.emplace_back(OverlayRect{"skill-perfect", at(t - 1.0 / 24.0), at(t + 5.0 + 1.0 / 24.0)});
        overlays.emplace_back(OverlayRect{"skill-duration", e.bar, at(t + 5.0)});
        if (mm && i < mm->skill_score_solo.size() && i < mm->skill_score_multi.size()) {
            std::string s = percent("+", mm->skill_score_solo[i]);
            std::string m = percent("+", mm->skill_score_multi[i]);
            std::string text = s == m ? s : "solo" + s + " multi" + m;
            overlays.emplace_back(OverlayText{"skill-score", std::move(text), e.bar});
        }
        ++i;
    }
    return overlays;
}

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

Result<bool, Failure> render_svg_to(const DrawingOptions& options, const Score& score, const Lyric* lyric,
                                    const SvgSink& sink) {
    const DrawingOptions& o = options;
    const std::int64_t bars = bar_count(score);
    TimingMap timing = build_timing_map(score.events);
    const std::vector<Overlay> overlays = compute_overlays(options, score, timing);
    const auto columns = cut_columns(timing, bars);

    // The page size comes first, so the heights go before any column is drawn.
    const double column_w = column_width(o);
    std::vector<double> heights;
    heights.reserve(columns.size());
    double width_sum = 0.0;
    double height_max = 0.0;
    for (const auto& [start, end] : columns) {
        heights.push_back(column_height(o, timing, start, end));
        const double h = heights.back();
        width_sum += column_w;
        height_max = heights.size() == 1 || h > height_max ? h : height_max;
    }

    ColumnWriter writer(o, score, timing, lyric, overlays);
    const std::uint64_t counted = page_bytes(o, score, timing, columns, heights, writer.slide_load(columns));
    if (counted > MAX_PAGE_BYTES) return Result<bool, Failure>::failure(too_large(counted));

    const double mx = o.margin_x;
    const double my = o.margin_y;
    const double meta_height = o.meta_height;
    const std::int64_t page_width = round_even(width_sum + 2.0 * mx);
    const std::int64_t page_height = round_even(height_max + 4.0 * my + meta_height);

    const std::size_t symbol_bytes = 7 * (400 + 1100 * static_cast<std::size_t>(o.lane_count > 0 ? o.lane_count : 0));
    const std::size_t head_bytes = 64 * 1024 + o.style_sheet.size() + symbol_bytes;
    TextBuffer buffer = take_buffer(PART_BYTES + head_bytes);
    struct GiveBack {
        TextBuffer& kept;
        ~GiveBack() { give_buffer(std::move(kept)); }
    } give_back{buffer};  // what the sink did not keep serves the next page
    TextBuffer* out = &buffer;
    // A few hundred bytes per note and some kilobytes per column, generously.
    // The count above leaves out some of the text (ticks, labels, overlays): with an
    // eighth more, the receiver's first allocation is nearly always the last one.
    std::size_t expected = head_bytes + 4096 * columns.size() + 512 * score.active_notes.size();
    expected = std::max<std::size_t>(expected, static_cast<std::size_t>(counted + counted / 8));
    expected = expected < (std::size_t{1} << 28) ? expected : std::size_t{1} << 28;
    std::uint64_t written = 0;  // handed to the sink
    auto flush = [&](bool more) {
        const std::size_t part = buffer.size();
        written += part;
        const bool go_on = sink(buffer, expected);
        expected = 0;
        buffer.clear();
        // When the sink kept the part, the next one gets room for one of its size, so
        // that it rarely has to grow (which would leave holes between the kept parts).
        if (more && buffer.capacity() == 0) buffer = take_buffer(std::max(2 * PART_BYTES, part + part / 4));
        return go_on;
    };
    put(*out, "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"",
        Int{page_width}, "\" height=\"", Int{page_height}, "\"><defs><style>", o.style_sheet, "</style>",
        GRADIENT_DEFINITIONS);
    put_symbols(*out, o);
    out->append("</defs>");

    const std::int64_t y0 = round_even(height_max + 2.0 * my);
    put(*out, "<rect x=\"0\" y=\"0\" width=\"", Int{page_width}, "\" height=\"", Int{y0}, "\" class=\"background\"/>");
    put(*out, "<rect x=\"0\" y=\"", Int{y0}, "\" width=\"", Int{page_width}, "\" height=\"",
        Rounded{2.0 * my + meta_height}, "\" class=\"meta\"/>");
    put(*out, "<line x1=\"0\" y1=\"", Int{y0}, "\" x2=\"", Int{page_width}, "\" y2=\"", Int{y0},
        "\" class=\"meta-line\"/>");

    const Meta& meta = score.meta;
    const std::string_view jacket =
        meta.jacket && !meta.jacket->empty() ? std::string_view(*meta.jacket) : std::string_view(DEFAULT_JACKET_URL);
    put(*out, "<image href=\"", Esc{jacket}, "\" x=\"", Int{2 * static_cast<std::int64_t>(o.margin_x)}, "\" y=\"",
        Rounded{height_max + 3.0 * my}, "\" width=\"", Int{o.meta_height}, "\" height=\"", Int{o.meta_height},
        "\"/>");
    const std::int64_t text_x = static_cast<std::int64_t>(o.meta_height) + 4 * static_cast<std::int64_t>(o.margin_x);
    put(*out, "<text x=\"", Int{text_x}, "\" y=\"", Rounded{height_max + meta_height + 3.0 * my - 16.0},
        "\" class=\"title\">", Esc{title_text(meta)}, "</text>");
    put(*out, "<text x=\"", Int{text_x}, "\" y=\"", Rounded{height_max + meta_height / 3.0 + 3.0 * my - 8.0},
        "\" class=\"subtitle\">", Esc{subtitle_text(meta, o)}, "</text>");

    double offset = 0.0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // What the count above leaves out (overlays, labels, ticks) can still
        // pass the budget: then the columns so far tell how large the page would be.
        if (const std::uint64_t so_far = written + out->size(); so_far > MAX_PAGE_BYTES) {
            return Result<bool, Failure>::failure(too_large(i > 0 ? so_far / i * columns.size() : so_far));
        }
        if (out->size() >= PART_BYTES && !flush(true)) return false;
        const double h = heights[i];
        put(*out, "<svg x=\"", Rounded{offset + mx}, "\" y=\"", Rounded{height_max - h + my}, "\" width=\"",
            Rounded{column_w}, "\" height=\"", Rounded{h}, "\">");
        writer.write(columns[i].first, columns[i].second, *out);
        out->append("</svg>");
        offset += column_w;
    }
    out->append("</svg>");
    if (written + out->size() > MAX_PAGE_BYTES) return Result<bool, Failure>::failure(too_large(written + out->size()));
    return flush(false);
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
