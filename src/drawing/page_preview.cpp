#include "drawing/page_preview.h"

#include <string_view>
#include <utility>

#include "drawing/body.h"
#include "drawing/overlays.h"
#include "drawing/render.h"
#include "facts/facts.h"
#include "text/text_buffer.h"

namespace qs {

namespace {

// Steps and relays (or event marks) drawn over all the bars beyond which the digests are
// left out: the largest real charts draw some tens of thousands.
constexpr std::uint64_t MAX_DIGEST_LOAD = 4'000'000;

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::vector<std::uint64_t> bar_digests(const DrawingOptions& o, const Score& score, const Lyric* lyric) {
    TimingMap timing = build_timing_map(score.events);
    const Rendering rendering{compute_overlays(o, score, timing), false};
    const std::int64_t bars = bar_count(score);
    std::vector<std::pair<std::int64_t, std::int64_t>> columns;
    columns.reserve(static_cast<std::size_t>(bars));
    for (std::int64_t n = 0; n < bars; ++n) columns.emplace_back(n, n + 1);
    // Every column draws a flag or speed mark per event: bars times events of them.
    if (static_cast<double>(bars) * static_cast<double>(score.events.size() + 1) > static_cast<double>(MAX_DIGEST_LOAD)) {
        return {};
    }
    ColumnWriter writer(o, score, timing, lyric, rendering);
    std::uint64_t load = 0;
    for (const ColumnWriter::SlideLoad& l : writer.slide_load(columns)) load += l.steps + l.relays;
    if (load > MAX_DIGEST_LOAD) return {};
    std::vector<std::uint64_t> digests;
    digests.reserve(columns.size());
    TextBuffer text;
    for (const auto& [start, end] : columns) {
        text.clear();
        writer.write(start, end, text);
        digests.push_back(fnv1a(text.view()));
    }
    return digests;
}

PagePreview page_preview(const DrawingOptions& o, const PictureExtras& extras, const Score& score,
                         const Lyric* lyric) {
    PagePreview preview;
    TimingMap timing = build_timing_map(score.events);
    preview.map = page_time_map(o, plan_picture_page(o, extras, score, lyric, timing), timing);
    preview.note_seconds = combo_note_times(score, timing);
    preview.digests = bar_digests(o, score, lyric);
    return preview;
}

}  // namespace qs
