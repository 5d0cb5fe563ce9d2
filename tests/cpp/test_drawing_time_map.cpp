// The page's time map: one segment per column of the page as drawn, exact bar times, and
// the place of a moment.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drawing/picture.h"
#include "drawing/time_map.h"
#include "drawing_charts.h"

namespace qs {
namespace {

using namespace qs::testing;

// Columns of two bars; 120 BPM, then 180 from the middle of bar 1; notes up to bar 5.
Score two_bar_columns() {
    // A sentence of two bars from bar 0 makes the page's columns two bars wide.
    Event sentence;
    sentence.bar = F(0);
    sentence.sentence_length = 2;
    // Taps at bars 0, 2.5 and 5.5, with the tempo change at bar 1.5. Bars 0 to 6 are spanned,
    // giving seven bar times and three columns.
    return chart({tap(F(0), 2), tap(F(5, 2), 4), tap(F(11, 2), 6)}, {tempo(F(0), 120), tempo(F(3, 2), 180), sentence});
}

// At 120 BPM a bar is 2 s, and at 180 it is 4/3 s. Bar 2 is 3 + 2/3 = 11/3, bar 3 is 5 and bar 6
// is 5 + 3 × 4/3 = 9. Exact equality shows each time is computed exactly and rounded to a double
// only once.
TEST(TimeMap, BarTimesAreTheExactTimesRoundedOnce) {
    const PageTimeMap map = page_time_map(build_options({}), two_bar_columns());
    ASSERT_EQ(map.bar_seconds.size(), 7u);
    EXPECT_EQ(map.bar_seconds[0], 0.0);
    EXPECT_EQ(map.bar_seconds[1], 2.0);
    EXPECT_EQ(map.bar_seconds[2], 11.0 / 3.0);  // 1.5 bars at 120, half a bar at 180
    EXPECT_EQ(map.bar_seconds[3], 5.0);
    EXPECT_EQ(map.bar_seconds[6], 9.0);
}

TEST(TimeMap, SegmentsAreThePageColumns) {
    // A fractional time height checks that the map and the drawn page round alike.
    for (const double time_height : {360.0, 97.5}) {
        DrawingOptions o = build_options({});
        o.time_height = time_height;
        const Score s = two_bar_columns();
        PageFacts facts;
        // The picture reports its size and column extents through facts, for comparison with the
        // map.
        const std::string svg = picture(s, PictureExtras{}, o, &facts);
        const PageTimeMap map = page_time_map(o, s);
        EXPECT_EQ(map.width, facts.width);
        EXPECT_EQ(map.height, facts.height);
        ASSERT_EQ(map.segments.size(), 3u);
        ASSERT_EQ(facts.columns.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const TimeSegment& g = map.segments[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(g.column, i);
            EXPECT_EQ(g.start_bar, 2 * static_cast<std::int64_t>(i));
            EXPECT_EQ(g.end_bar, g.start_bar + 2);
            EXPECT_EQ(g.start_seconds, map.bar_seconds[static_cast<std::size_t>(g.start_bar)]);
            EXPECT_EQ(g.end_seconds, map.bar_seconds[static_cast<std::size_t>(g.end_bar)]);
            EXPECT_EQ(g.left, facts.columns[i].first);
            EXPECT_EQ(g.width, facts.columns[i].second);
            // Time runs upward, so a segment ends above where it starts.
            EXPECT_LT(g.y_end, g.y_start);
            // The column as the page places it, and its bar lines where the map puts them.
            const std::string open = "<svg x=\"" + std::to_string(static_cast<std::int64_t>(g.left)) + "\" y=\"" +
                                     std::to_string(static_cast<std::int64_t>(g.top)) + "\" width=";
            const std::size_t from = svg.find(open);
            ASSERT_NE(from, std::string::npos);
            const std::string column = svg.substr(from, svg.find("</svg>", from) - from);
            for (std::int64_t n = g.start_bar; n <= g.end_bar; ++n) {
                const double t = map.bar_seconds[static_cast<std::size_t>(n)];
                // Bar line heights are relative to the column's top and rounded half to even, as
                // the page writes them.
                const std::string y = std::to_string(round_even(segment_y(g, map.time_height, t) - g.top));
                EXPECT_NE(column.find("y1=\"" + y + "\" x2=\"232\" y2=\"" + y + "\" class=\"bar-line\"/>"),
                          std::string::npos)
                    << "bar " << n;
            }
        }
    }
}

// The default time height maps one second to 360 units. Moments before 0, after the last bar at 9
// s, or NaN have no place. A column break belongs to the later column, and the final instant lands
// on the last segment's end.
TEST(TimeMap, PlaceOfAMoment) {
    const PageTimeMap map = page_time_map(build_options({}), two_bar_columns());
    const auto& g = map.segments;
    struct Case {
        double seconds;
        bool placed;
        std::size_t segment;
        double y;
    } cases[] = {
        {-0.001, false, 0, 0.0},
        {0.0, true, 0, g[0].y_start},
        {1.0, true, 0, g[0].y_start - 360.0},
        {11.0 / 3.0, true, 1, g[1].y_start},  // a break belongs to the later column
        {5.0, true, 1, g[1].y_start - 360.0 * (5.0 - 11.0 / 3.0)},
        {9.0, true, 2, g[2].y_end},
        {9.001, false, 0, 0.0},
        {std::nan(""), false, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto place = place_of(map, c.seconds);
        ASSERT_EQ(place.has_value(), c.placed);
        if (!place) continue;
        EXPECT_EQ(place->segment, c.segment);
        EXPECT_NEAR(place->y, c.y, 1e-9);
    }
}

// With no notes there are no bars to lay out, so no segments exist and no moment has a place.
TEST(TimeMap, ChartWithoutNotesHasNoSegments) {
    const PageTimeMap map = page_time_map(build_options({}), chart({}));
    EXPECT_TRUE(map.segments.empty());
    EXPECT_FALSE(place_of(map, 0.0).has_value());
}

}  // namespace
}  // namespace qs
