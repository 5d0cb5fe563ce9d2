// Small hand-built charts for the drawing tests, one column drawn on its own, and a
// whole picture as one string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "chart_builders.h"
#include "drawing/body.h"
#include "drawing/picture.h"

namespace qs::testing {

// Index of the first note of the given kind at a bar (after finishing).
template <class Kind>
NoteIndex find_note(const Score& s, Fraction at) {
    for (NoteIndex i = 0; i < s.notes.size(); ++i) {
        if (std::holds_alternative<Kind>(s.notes[i]) && bar(s.notes[i]) == at) return i;
    }
    return NO_INDEX;
}

inline std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

struct RenderedColumn {
    std::string body;
    double width = 0.0;
    double height = 0.0;

    const std::string& text() const { return body; }
};

// Bars start..end of the chart as the only column of a rendering.
inline RenderedColumn render_column(const DrawingOptions& options, const Score& score, const Lyric* lyric,
                                    std::int64_t start, std::int64_t end, const Rendering& rendering = PLAIN_RENDERING) {
    TimingMap timing = build_timing_map(score.events);
    ColumnWriter writer(options, score, timing, lyric, rendering);
    TextBuffer out;
    writer.write(start, end, out);
    return RenderedColumn{std::string(out.view()), column_width(options), column_height(options, timing, start, end)};
}

// Lane 0 taps become SKILL events; lane 15 taps of type 2 SUPER FEVER!! events.
inline Score skill_chart() {
    return chart({tap(F(1), 0, 1), tap(F(2), 0, 1), tap(F(3), 0, 1), tap(F(4), 15, 1, 2), tap(F(8), 2, 1)},
                 {tempo(F(0), 120)});
}

// The text of bars a..b drawn as a column (with the default options).
inline std::string column(const Score& s, std::int64_t a, std::int64_t b, const DrawingOptions& o,
                          const Lyric* lyric = nullptr) {
    return render_column(o, s, lyric, a, b).text();
}

inline std::string column(const Score& s, std::int64_t a, std::int64_t b) { return column(s, a, b, build_options({})); }

// The whole picture as one string (the test fails where rendering fails); `facts` is
// filled when given.
inline std::string picture(const Score& s, const PictureExtras& extras, const DrawingOptions& o = build_options({}),
                           PageFacts* facts = nullptr) {
    std::string out;
    const auto done = render_picture_to(o, extras, s, nullptr, [&](TextBuffer& part, std::size_t) {
        out.append(part.view());
        return true;
    }, facts);
    EXPECT_TRUE(done.ok());
    return out;
}

}  // namespace qs::testing
