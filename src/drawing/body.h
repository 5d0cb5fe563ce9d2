// The chart body: one column of bars with its lines, marks, ticks and notes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drawing/options.h"
#include "drawing/text_forms.h"
#include "lyric/lyric.h"
#include "score/score.h"
#include "score/timing/timing.h"

namespace qs {

// Width of every column; height of the column of bars start..end.
double column_width(const DrawingOptions& options);
double column_height(const DrawingOptions& options, TimingMap& timing, std::int64_t start, std::int64_t end);

// Writes the columns of one rendering. Built once per rendering (it indexes the chart
// so that drawing all columns stays linear in the chart); columns are cheapest when
// taken in increasing order.
class ColumnWriter {
public:
    // `rendering` is kept by reference.
    ColumnWriter(const DrawingOptions& options, const Score& score, TimingMap& timing, const Lyric* lyric,
                 const Rendering& rendering = PLAIN_RENDERING);
    ~ColumnWriter();
    ColumnWriter(const ColumnWriter&) = delete;
    ColumnWriter& operator=(const ColumnWriter&) = delete;

    // Appends the text of bars start..end (start < end) to `out`, its layers stacked
    // bottom to top.
    void write(std::int64_t start, std::int64_t end, TextBuffer& out);

    // Per column (bars start..end, in order), what the slides reaching it put there:
    // every such slide is drawn whole, a path segment per step and a marker per
    // visible relay. Answered from sums over the slides' extents, without drawing.
    struct SlideLoad {
        std::uint64_t steps = 0;
        std::uint64_t relays = 0;
    };
    std::vector<SlideLoad> slide_load(const std::vector<std::pair<std::int64_t, std::int64_t>>& columns) const;

    // The names of the note images the columns (bars start..end, in order) show, each
    // once, in the order the page's text first refers to them.
    std::vector<std::string> note_images(const std::vector<std::pair<std::int64_t, std::int64_t>>& columns) const;

private:
    struct State;  // the chart index, the cursor over the columns and scratch layers
    const DrawingOptions& options_;
    const Score& score_;
    TimingMap& timing_;
    const Lyric* lyric_;
    const Rendering& rendering_;
    std::unique_ptr<State> state_;
};

}  // namespace qs
