// Rendering a whole chart as one SVG document: the page, its columns and header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/failure.h"
#include "drawing/options.h"
#include "drawing/overlays.h"
#include "drawing/text_forms.h"
#include "lyric/lyric.h"
#include "score/score.h"
#include "score/timing/timing.h"

namespace qs {

// Bars up to the last active note, rounded up (at most MAX_PAGE_BARS); 0 without notes.
std::int64_t bar_count(const Score& score);

// [start, end) bar ranges: one sentence each, cut where the section or the sentence
// length changes, the last ending at `bars`.
std::vector<std::pair<std::int64_t, std::int64_t>> cut_columns(const TimingMap& timing, std::int64_t bars);

// What is known of the page before its first byte: the columns and their heights
// (the page size comes first, so the heights go before any column is drawn).
struct PagePlan {
    std::vector<std::pair<std::int64_t, std::int64_t>> columns;
    std::vector<double> heights;
    double column_width = 0.0;
    double height_max = 0.0;
    std::int64_t page_width = 0;
    std::int64_t page_height = 0;
};
PagePlan plan_page(const DrawingOptions& options, TimingMap& timing, std::int64_t bars);
// Each column's place on the page as the page's text states it: its left edge and top.
std::vector<std::pair<std::int64_t, std::int64_t>> column_origins(const DrawingOptions& options, const PagePlan& plan);

// The work budget: the most SVG one page may take. The largest real charts give a
// few megabytes and a synthetic chart of 100,000 notes 39 MB, while a few hundred
// bytes of chart can ask for gigabytes (bars of a thousand beats, every event drawn
// in every column). A page beyond it is refused with a `too_large` failure.
inline constexpr std::uint64_t MAX_PAGE_BYTES = 100'000'000;

// A `too_large` failure for a page beyond MAX_PAGE_BYTES.
Result<std::string, Failure> render_svg(const DrawingOptions& options, const Score& score, const Lyric* lyric);
// The same document handed to `sink` in consecutive parts of some tens of kilobytes,
// so that the caller can pass it on without the whole text ever being held. The sink
// may keep a part by moving its storage out of the buffer; otherwise the buffer is
// cleared and reused for the next part. The first call's `expected` is a rough size
// of the whole document. Stops, returning false, when the sink does. A page that the
// columns' bar and beat lines, event marks and notes already put beyond the budget
// fails before the sink sees anything; one that passes it only while being written
// fails then, and the caller drops the parts it was given.
using SvgSink = std::function<bool(TextBuffer& part, std::size_t expected)>;
Result<bool, Failure> render_svg_to(const DrawingOptions& options, const Score& score, const Lyric* lyric,
                                    const SvgSink& sink);

// The one page writer behind render_svg_to and render_picture_to (picture.h).
struct PictureExtras;
struct PageFacts;
Result<bool, Failure> render_page(const DrawingOptions& options, const PictureExtras& extras, const Score& score,
                                  const Lyric* lyric, const SvgSink& sink, PageFacts* facts);

}  // namespace qs
