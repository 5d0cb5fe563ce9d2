// Time marks: their moments, texts and spacing, and that only a page asking for them has
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "drawing/time_marks.h"
#include "drawing_charts.h"

namespace qs {
namespace {

using namespace qs::testing;

// 120 BPM for 9 bars (18 s) in columns of four bars, then bars of a tenth of a second.
Score chart_with_fast_end() {
    return chart({tap(F(0), 2), tap(F(12), 4)}, {tempo(F(0), 120), tempo(F(9), 2400)});
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}


TEST(TimeMarks, MomentsOfEverySegmentTogetherAreEachMarkOnce) {
    const PageTimeMap map = page_time_map(build_options({}), chart_with_fast_end());
    ASSERT_GT(map.segments.size(), 1u);
    std::vector<double> seconds, bars;
    for (std::size_t i = 0; i < map.segments.size(); ++i) {
        for (double t : time_mark_moments(map, i, TimeMarks::seconds, 5)) seconds.push_back(t);
        for (double t : time_mark_moments(map, i, TimeMarks::bars, 5)) bars.push_back(t);
    }
    EXPECT_EQ(seconds, (std::vector<double>{0.0, 5.0, 10.0, 15.0}));  // the last bar ends at 18.3 s
    EXPECT_EQ(bars, std::vector<double>(map.bar_seconds.begin(), map.bar_seconds.end() - 1));
    EXPECT_TRUE(time_mark_moments(map, 0, TimeMarks::none, 5).empty());
    EXPECT_EQ(time_mark_moments(map, 0, TimeMarks::seconds, 0), time_mark_moments(map, 0, TimeMarks::seconds, 1));
}

TEST(TimeMarks, MomentsEndWhereAStepNoLongerMovesTheTime) {
    PageTimeMap map;
    TimeSegment s;
    s.start_seconds = std::ldexp(1.0, 54);  // doubles 4 apart: adding a second changes nothing
    s.end_seconds = s.start_seconds + 64.0;
    map.segments.push_back(s);
    const auto moments = time_mark_moments(map, 0, TimeMarks::seconds, 1);
    ASSERT_FALSE(moments.empty());
    for (std::size_t i = 1; i < moments.size(); ++i) EXPECT_GT(moments[i], moments[i - 1]);
}

TEST(TimeMarks, OnlyAPageAskingForThemHasThem) {
    const Score s = chart_with_fast_end();
    EXPECT_EQ(picture(s, PictureExtras{}).find("time-mark"), std::string::npos);
    PictureExtras extras;
    extras.time_marks = TimeMarks::seconds;
    extras.time_mark_seconds = 5;
    const std::string svg = picture(s, extras);
    EXPECT_NE(svg.find(".time-mark-text { font-size: 10px;"), std::string::npos);
    for (const char* text : {">0:00</text>", ">0:05</text>", ">0:10</text>", ">0:15</text>"}) {
        EXPECT_EQ(count(svg, text), 1u) << text;
    }
    // Ten seconds are 3600 units below the column's top bar line (at 32) in the first
    // column, which ends at 8 s: 0:05 is 1080 units below it.
    EXPECT_NE(svg.find("<line x1=\"40\" y1=\"1112\" x2=\"48\" y2=\"1112\" class=\"time-mark-line\"/>"
                       "<text x=\"42\" y=\"1109\" class=\"time-mark-text\">0:05</text>"),
              std::string::npos);
}

TEST(TimeMarks, MarksTooCloseToTheOneBeforeAreLeftOut) {
    const Score s = chart_with_fast_end();
    PictureExtras extras;
    extras.time_marks = TimeMarks::bars;
    const std::string svg = picture(s, extras);
    const PageTimeMap map = page_time_map(build_options({}), s);
    // Bars after bar 9 are 36 units apart: all drawn; a tempo of 24,000 would leave some out.
    EXPECT_EQ(count(svg, "class=\"time-mark-text\""), map.bar_seconds.size() - 1);
    const Score faster = chart({tap(F(0), 2), tap(F(12), 4)}, {tempo(F(0), 120), tempo(F(9), 24000)});
    const std::string crowded = picture(faster, extras);
    const std::size_t drawn = count(crowded, "class=\"time-mark-text\"");
    EXPECT_LT(drawn, 12u);
    // Heights of the marks of each column, at least the gap apart.
    std::size_t at = 0;
    while ((at = crowded.find("<g class=\"time-marks\">", at)) != std::string::npos) {
        const std::size_t end = crowded.find("</g>", at);
        long last = -100000;
        for (std::size_t y = crowded.find("class=\"time-mark-line\"", at); y < end;
             y = crowded.find("class=\"time-mark-line\"", y + 1)) {
            const std::size_t y1 = crowded.rfind("y1=\"", y) + 4;
            const long v = std::strtol(crowded.c_str() + y1, nullptr, 10);
            EXPECT_GE(std::labs(v - last), static_cast<long>(TIME_MARK_GAP));
            last = v;
        }
        at = end;
    }
}

}  // namespace
}  // namespace qs
