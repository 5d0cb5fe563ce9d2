// The density curve: notes per second in a one-second window, the peak reached and
// labelled, the group on the page.
#include "drawing/density.h"

#include <gtest/gtest.h>

#include "drawing/picture.h"
#include "drawing_charts.h"
#include "score/sus.h"

namespace qs {
namespace {

using namespace qs::testing;

TEST(Density, PointsCountTheSecondAroundThemAndReachThePeak) {
    const std::vector<double> times = {0.0, 0.1, 0.2, 1.0, 3.3, 3.4, 3.5, 3.6};
    const std::vector<DensityPoint> points = density_points(times, 4.0, 1.0, 3.3);
    // 0..4 every second, and the peak window's middle at 3.8.
    ASSERT_EQ(points.size(), 6u);
    const std::vector<std::int64_t> expected = {3, 1, 0, 2, 4, 2};
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].notes, expected[i]) << points[i].seconds;
    EXPECT_DOUBLE_EQ(points[4].seconds, 3.8);
    EXPECT_TRUE(density_points(times, 0.0, 1.0, 0.0).empty());
}

TEST(Density, PictureShowsTheCurveWithItsPeakLabelled) {
    // Eight notes in bar 1 at 120 BPM (2 s a bar): the peak is 4 a second, from 0:02.
    Score s = read_sus("#BPM01: 120\n#00008: 01\n#00112: 1111111111111111\n");
    PictureExtras extras;
    extras.theme = Theme::dark;
    extras.density = true;
    PageFacts facts;
    std::string svg = picture(s, extras, build_options({}), &facts);
    EXPECT_NE(svg.find("<g class=\"density\">"), std::string::npos);
    EXPECT_NE(svg.find(">peak 4 notes/s at 0:02<"), std::string::npos);
    EXPECT_NE(svg.find("class=\"density-curve\""), std::string::npos);
    EXPECT_NE(svg.find(".density .density-curve"), std::string::npos);  // the theme's rules
    // Nothing to draw without notes.
    svg = picture(chart({}), extras);
    EXPECT_EQ(svg.find("<g class=\"density\">"), std::string::npos);
}

}  // namespace
}  // namespace qs
