// One column being written, as the layer functions of the body see it: its context,
// place and measures, the rendering's chart index and the cursor over the columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "drawing/chart_index.h"
#include "drawing/glyphs.h"

namespace qs {

// What the columns of one rendering, taken in order, carry from one to the next:
// answers filled as first asked, and the sweep over the slides.
struct ColumnCursor {
    std::vector<double> note_times;     // seconds by note index, NaN until asked
    std::vector<Fraction> tick_values;  // interval label value per position, once known
    std::vector<bool> tick_known;
    std::vector<double> event_times;    // seconds by position in events_by_bar, NaN until asked
    std::vector<double> beat_times;     // scratch: the beat lines of one bar
    std::size_t length_entry = SIZE_MAX;  // timing entry that answered the last bar length

    SlideSweep sweep;

    ColumnCursor(const Score& score, const ChartIndex& index)
        : note_times(score.notes.size(), std::numeric_limits<double>::quiet_NaN()),
          tick_values(index.ticks.size(), Fraction()),
          tick_known(index.ticks.size(), false),
          event_times(index.events_by_bar.size(), std::numeric_limits<double>::quiet_NaN()) {}
};

// Where the texts of a column stand, for the themed picture (Rendering::fit_texts):
// boxes in the column's units, estimated from the texts' lengths (generously, so that
// a browser's box is not larger).
struct TextRoom {
    struct Box {
        double left, top, right, bottom;
    };
    // An event label placed before the notes, so that the tick labels keep off it.
    struct Label {
        double start;  // where the text starts; it runs upward from there
        std::string text;
        bool plain;
    };
    std::vector<Label> labels;
    std::vector<Box> taken;  // event labels and the texts drawn so far
    double last_tick = 0.0;  // the top of the last tick label drawn (they come in bar order)
    bool any_tick = false;

    bool free(const Box& b) const {
        for (const Box& t : taken) {
            if (b.left < t.right && t.left < b.right && b.top < t.bottom && t.top < b.bottom) return false;
        }
        return true;
    }
};

// Estimated advance of the column's 12px texts, in page units per character (bold and
// regular weights of the themes' fonts).
inline constexpr double SMALL_BOLD_ADVANCE = 12.0 * 0.76;
inline constexpr double SMALL_ADVANCE = 12.0 * 0.68;
inline constexpr double SMALL_ASCENT = 13.0;
inline constexpr double SMALL_DESCENT = 4.0;
// The skill scores, which the themes draw at 16px.
inline constexpr double SKILL_SCORE_ADVANCE = 16.0 * 0.68;

// One column being written: its context, its place and measures, and the
// rendering's index and cursor.
struct Column {
    ColumnContext& context;
    const ChartIndex& index;
    ColumnCursor& cursor;
    TextBuffer& main;  // the layers from the lane area to the lyrics go straight in
    double margin;     // left of the lanes
    double lane_width;
    double lanes_width;
    double width;
    double height;
    std::int64_t lanes_left;   // the lanes' left edge, rounded
    std::int64_t lanes_right;  // and their right edge
    Fraction first_bar;        // bar start - 1: the first the column shows
    Fraction end_bar;          // bar end + 1: the first it no longer shows
    TextRoom* room = nullptr;  // the themed picture's: texts kept whole and apart
};

}  // namespace qs
