// What every column of one rendering shares (the chart index, built once), and which
// notes a column draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/glyphs.h"
#include "lyric/lyric.h"
#include "score/score.h"

namespace qs {

// No position (in active_notes, events_by_bar, ...).
inline constexpr std::uint32_t NO_POSITION = static_cast<std::uint32_t>(-1);

// What every column of one rendering shares, built once and then only read: per-note
// tick kinds and tick partners, the slides with their bar extents, and the lyric
// words in bar order.
struct ChartIndex {
    // What the walks from a slide's starts draw: a stretch at most per link walked,
    // and the relay markers passed.
    struct Walk {
        std::uint64_t links = 0;
        std::uint64_t relays = 0;
    };
    struct Slide {
        NoteIndex head = NO_INDEX;
        bool tested = false;   // has a step the visibility walk looks at
        Fraction lo, hi;       // extent of those steps
        // Its active steps, as positions in active_notes: slide_steps[first_step, +steps).
        std::uint32_t first_step = 0;
        std::uint32_t steps = 0;
        std::uint32_t relays = 0;  // of those, the visible relays
        // Summed over its starts: slides stacked on shared steps draw them once per start.
        Walk drawn;
    };

    bool active_sorted = true;                 // active_notes in bar order
    std::vector<TickKind> ticks;               // per position in active_notes
    std::vector<std::uint32_t> next_labelled;  // next labelled position with a greater bar
    std::vector<Slide> slides;
    // Every slide's active steps in one list, slide after slide, each in position order
    // (one allocation, where a list per slide would be thousands).
    std::vector<std::uint32_t> slide_steps;
    std::vector<std::uint32_t> slides_by_lo;
    bool events_sorted = true;
    std::vector<const Event*> events_by_bar;  // the chart's events, stable by bar
    // Per position in events_by_bar, for events other than speed changes: the previous
    // such position (or NO_POSITION) and whether its bar is at most 1/16 before this one, so
    // that the columns group the chart's own events without fraction arithmetic.
    std::vector<std::uint32_t> previous_flag;
    std::vector<bool> near_previous_flag;
    std::vector<std::string> speed_texts;  // per position: a speed change's number, written once
    std::vector<std::uint32_t> words_by_bar;   // lyric word indices, stable by bar
};

// The slides that may reach the current column, for columns taken in order.
struct SlideSweep {
    std::size_t next = 0;  // in slides_by_lo
    std::vector<std::uint32_t> open;
    std::int64_t start = INT64_MIN;
    std::int64_t end = INT64_MIN;
    // The last column's answer, and room for merging the next one's: kept from column
    // to column so that they are not allocated again.
    std::vector<std::uint32_t> chosen, merged;
};

ChartIndex build_chart_index(const Score& score, const Lyric* lyric);

// Positions in active_notes handled by the column of bars start..end, in list order:
// the notes near it, and every step of each slide that reaches it. The list is the
// sweep's, good until the next column is asked.
const std::vector<std::uint32_t>& select_notes(const Score& score, const ChartIndex& index, SlideSweep& sweep,
                                               std::int64_t start, std::int64_t end);

// Whether the slide starting at `head` reaches into bars [start - 1, end + 1).
bool slide_reaches(const std::vector<Note>& notes, NoteIndex head, std::int64_t start, std::int64_t end);

// Whether `b` is at most 1/16 after `a` (the gap within which event labels merge).
bool near_after(const Fraction& a, const Fraction& b);

}  // namespace qs
