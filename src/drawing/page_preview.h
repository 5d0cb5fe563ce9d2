// What a live preview of a chart needs besides its picture: where each moment lies on
// the page, the times of the notes to sound, and which bars a change of the chart redraws.
#pragma once

#include <cstdint>
#include <vector>

#include "drawing/options.h"
#include "drawing/picture.h"
#include "drawing/time_map.h"
#include "lyric/lyric.h"
#include "score/score.h"

namespace qs {

// A digest of what each bar 0..bars-1 draws, drawn as a column of its own (so that a
// change in one bar leaves the other bars' digests as they were: only the bars it
// draws differently change). Empty when drawing every bar on its own would take much
// more than the page does (slides reaching very many bars, very many events).
std::vector<std::uint64_t> bar_digests(const DrawingOptions& options, const Score& score, const Lyric* lyric);

struct PagePreview {
    PageTimeMap map;
    std::vector<double> note_seconds;  // the notes that count in the combo, in time order
    std::vector<std::uint64_t> digests;
};
// For the picture render_picture_to draws with the same arguments.
PagePreview page_preview(const DrawingOptions& options, const PictureExtras& extras, const Score& score,
                         const Lyric* lyric);

}  // namespace qs
