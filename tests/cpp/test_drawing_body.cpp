// One column of the chart body: geometry, lines, ticks, overlays, lyrics, the order
// of its layers.
#include <gtest/gtest.h>

#include <string>

#include "drawing/body.h"
#include "drawing/options.h"
#include "drawing_charts.h"

namespace qs {
namespace {

using namespace qs::testing;

// Four empty bars. The bar lines at y 2912 (bar 0) and y 32 (bar 4) are 2880 apart, 720 per bar,
// and 32 of margin above and below make the height 2944. y falls as the bar number rises, and the
// first beat line sits a quarter bar (180) above bar 0.
TEST(Column, GeometryAndLines) {
    Score s = chart({});
    DrawingOptions o = build_options({});
    RenderedColumn c = render_column(o, s, nullptr, 0, 4);
    // 272 is the 192-wide lane area starting at x 40, plus 40 on each side.
    EXPECT_EQ(c.width, 272.0);
    EXPECT_EQ(c.height, 2944.0);
    const std::string t = c.text();
    EXPECT_TRUE(t.starts_with("<rect x=\"0\" y=\"0\" width=\"272\" height=\"2944\" class=\"background\"/>"
                              "<rect x=\"40\" y=\"0\" width=\"192\" height=\"2944\" class=\"lane\"/>"
                              "<line x1=\"40\" y1=\"0\" x2=\"40\" y2=\"2944\" class=\"lane-line\"/>"))
        << t.substr(0, 300);
    EXPECT_EQ(count(t, "class=\"lane-line\""), 13u);
    EXPECT_NE(t.find("<line x1=\"40\" y1=\"32\" x2=\"232\" y2=\"32\" class=\"bar-line\"/>"), std::string::npos);
    EXPECT_NE(t.find("<line x1=\"40\" y1=\"2912\" x2=\"232\" y2=\"2912\" class=\"bar-line\"/>"
                     "<line x1=\"40\" y1=\"2732\" x2=\"232\" y2=\"2732\" class=\"beat-line\"/>"),
              std::string::npos);
    EXPECT_EQ(count(t, "class=\"bar-line\""), 5u);
    EXPECT_EQ(count(t, "class=\"beat-line\""), 15u);
}

// A beat line stands at each whole beat strictly inside a bar: length 3 gives 2, 9/2 gives 4, and
// 1 gives none. The test expects twice that count for a one-bar column.
TEST(Column, BeatLinesFollowTheBarLength) {
    for (const auto& [length, beats] : {std::pair{F(3), 2u}, std::pair{F(9, 2), 4u}, std::pair{F(1), 0u}}) {
        Event e;
        e.bar = F(0);
        e.bar_length = length;
        Score s = chart({}, {e});
        EXPECT_EQ(count(column(s, 0, 1), "class=\"beat-line\""), 2 * beats) << to_text(length);
    }
}

TEST(Column, IntervalTickLabels) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::vector<Event> events;
        const char* label;
    };
    Event three;
    three.bar = F(0);
    three.bar_length = F(3);
    // A label gives the gap to the next drawn note as a note value, dropping a leading 1 (/16 for
    // 1/16). In a bar of length 3, one third of the bar is one beat, so it reads /4. With no later
    // note, or across a bar line with a gap over a half, the gap runs to the bar line: 1/4 to 1
    // gives 3/4.
    const Case cases[] = {
        {"a sixteenth", {tap(F(0), 2, 2), tap(F(1, 16), 4, 2)}, {}, "/16"},
        {"three eighths", {tap(F(0), 2, 2), tap(F(3, 8), 4, 2)}, {}, "3/8"},
        {"last note: to the bar line", {tap(F(1, 4), 2, 2)}, {}, "3/4"},
        {"same bar, gap above a half", {tap(F(0), 2, 2), tap(F(3, 4), 4, 2)}, {}, "3/4"},
        {"across a bar line, gap above a half: to the bar line", {tap(F(1, 4), 2, 2), tap(F(2), 4, 2)}, {}, "3/4"},
        {"bar length 3", {tap(F(0), 2, 2), tap(F(1, 3), 4, 2)}, {three}, "/4"},
        {"trace notes are skipped as partners", {tap(F(0), 2, 2), tap(F(1, 8), 4, 2, 5), tap(F(1, 4), 6, 2)}, {}, "/4"},
    };
    for (const Case& k : cases) {
        Score s = chart(k.notes, k.events);
        const std::string t = column(s, 0, 4);
        // The first note's label is the first tick text.
        const std::string want = std::string("class=\"tick-text\">") + k.label + "</text>";
        EXPECT_EQ(t.find("class=\"tick-text\""), t.find(want)) << k.name;
        EXPECT_NE(t.find(want), std::string::npos) << k.name;
    }
    // The tick for the note at bar 0 runs through the left margin from x 16 to the lane edge at x
    // 40, at y 2912, and its text sits at x 36, two units above.
    Score s = chart({tap(F(0), 2, 2), tap(F(1, 16), 4, 2)});
    EXPECT_NE(column(s, 0, 4).find("<line x1=\"16\" y1=\"2912\" x2=\"40\" y2=\"2912\" class=\"tick-line\"/>"
                                   "<text x=\"36\" y=\"2910\" class=\"tick-text\">/16</text>"),
              std::string::npos);
    // A lone note of tap type 7 still gets a tick line, a shorter one starting at x 32.
    Score hidden = chart({tap(F(0), 2, 2, 7)});
    EXPECT_TRUE(column(hidden, 0, 4).find("<line x1=\"32\" y1=\"2912\" x2=\"40\" y2=\"2912\" class=\"tick-line\"/>") !=
                std::string::npos);
}

TEST(Column, OverlaysAreCutToTheColumn) {
    Score s = chart({});
    Rendering rendering;
    rendering.overlays = {OverlayRect{"skill-great", F(1), F(3)}, OverlayRect{"skill-duration", F(5), F(20)},
                          OverlayText{"skill-score", "+1.00%", F(6)}, OverlayText{"skill-score", "far", F(9)}};
    // The column covers bars 4 to 8, with bar 4 at y 2912. skill-great (bars 1 to 3) lies wholly
    // before it and is left out. skill-duration starts at bar 5 (y 2192) and is cut at y -112,
    // giving height 2304. The text at bar 6 lands at y 1472, and "far" at bar 9 is dropped.
    const std::string t = render_column(build_options({}), s, nullptr, 4, 8, rendering).text();
    EXPECT_EQ(t.find("skill-great"), std::string::npos);
    EXPECT_NE(t.find("<rect x=\"40\" y=\"-112\" width=\"192\" height=\"2304\" class=\"skill-duration\"/>"),
              std::string::npos);
    EXPECT_NE(t.find("<text x=\"269\" y=\"1472\" transform=\"rotate(-90, 269, 1472)\" class=\"skill-score\">+1.00%</text>"),
              std::string::npos);
    EXPECT_EQ(t.find(">far<"), std::string::npos);
}

TEST(Column, LyricsInRange) {
    Score s = chart({});
    Lyric lyric;
    lyric.words = {{"late", F(9)}, {"a<b", F(2)}, {"early", F(-2)}, {"edge", F(-1)}};
    // For bars 0 to 4, the word at bar -1 is kept, while the words at -2 and 9 are dropped. The
    // word at bar 2 rotates about y 1472 (2912 minus 2×720) and is drawn 16 lower, with '<'
    // escaped.
    const std::string t = column(s, 0, 4, build_options({}), &lyric);
    EXPECT_NE(t.find("<text x=\"232\" y=\"1488\" transform=\"rotate(-90, 232, 1472)\" class=\"lyric-text\">a&lt;b</text>"),
              std::string::npos);
    EXPECT_NE(t.find(">edge</text>"), std::string::npos);
    EXPECT_EQ(t.find(">late<"), std::string::npos);
    EXPECT_EQ(t.find(">early<"), std::string::npos);
    EXPECT_LT(t.find(">a&lt;b<"), t.find(">edge<"));  // text order, not bar order
}

TEST(Column, SlideStepsDrawInListOrder) {
    // A long slide crossing the column plus taps inside it: the slide's steps are drawn
    // although they lie outside, and everything keeps the order of active_notes.
    Score s = chart({step(F(0), 2, 2, 1), tap(F(5), 6, 1), step(F(20), 2, 2, 2), tap(F(6), 7, 1)});
    const std::string t = column(s, 4, 8);
    const std::size_t slide_tap = t.find("#notes-1-2\"");
    const std::size_t first_tap = t.find("#notes-2-1\"");
    ASSERT_NE(slide_tap, std::string::npos);
    ASSERT_NE(first_tap, std::string::npos);
    EXPECT_LT(slide_tap, first_tap);
    EXPECT_EQ(count(t, "#notes-1-2\""), 2u);  // start and end glyphs
    // Same result for the columns taken one after another by one writer.
    TimingMap timing = build_timing_map(s.events);
    DrawingOptions o = build_options({});
    ColumnWriter writer(o, s, timing, nullptr);
    std::string joined;
    for (std::int64_t a = 0; a < 24; a += 4) {
        TextBuffer part;
        writer.write(a, a + 4, part);
        joined += part.view();
    }
    std::string alone;
    for (std::int64_t a = 0; a < 24; a += 4) alone += column(s, a, a + 4);
    EXPECT_EQ(joined, alone);
}

// Layers must appear bottom to top: lanes, slide bodies, note glyphs, flick arrows, tick lines,
// speed lines. The speed change at bar 1 supplies the speed line. The two arrows are told apart by
// x, and the one at x 136 must come first.
TEST(Column, LayerOrder) {
    Event e;
    e.bar = F(1);
    e.speed = 2.0;
    Score s = chart({step(F(0), 2, 2, 1), step(F(1), 2, 2, 2), flick(F(1), 6, 2), flick(F(2), 8, 2)}, {e});
    const std::string t = column(s, 0, 4);
    const std::size_t lanes = t.find("class=\"lane\"");
    const std::size_t body = t.find("<path ");
    const std::size_t glyph = t.find("<use ");
    const std::size_t arrow_late = t.find("notes_flick_arrow_02.png\" x=\"136\"");
    const std::size_t arrow_early = t.find("notes_flick_arrow_02.png\" x=\"104\"");
    const std::size_t tick = t.find("tick-line");
    const std::size_t speed = t.find("speed-line");
    ASSERT_NE(arrow_late, std::string::npos);
    ASSERT_NE(arrow_early, std::string::npos);
    EXPECT_LT(lanes, body);
    EXPECT_LT(body, glyph);
    EXPECT_LT(glyph, arrow_late);
    EXPECT_LT(arrow_late, arrow_early);
    EXPECT_LT(arrow_early, tick);
    EXPECT_LT(tick, speed);
}

}  // namespace
}  // namespace qs
