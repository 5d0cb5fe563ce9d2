// The sizes the page count gives the repeated elements are those of the text written.
#include <gtest/gtest.h>

#include <string>

#include "drawing/elements.h"
#include "drawing_charts.h"

namespace qs {
namespace {

using namespace qs::testing;

// The whole element of `tail` that the text holds first.
std::string element_with(const std::string& text, std::string_view tail) {
    const std::size_t end = text.find(tail) + tail.size();
    const std::size_t start = text.rfind('<', text.find(tail));
    return text.substr(start, end - start);
}

TEST(Elements, SizesMatchTheWrittenText) {
    Event speed;
    speed.bar = F(1);
    speed.speed = 2.0;
    Event section;
    section.bar = F(2);
    section.section = "B";
    Score s = chart({tap(F(1), 2, 2)}, {tempo(F(0), 120), speed, section});
    const std::string text = render_column(build_options({}), s, nullptr, 0, 4).text();
    using namespace element;
    // Lines across the lanes at 40..232, one at height 2944 (1472 for a beat).
    EXPECT_EQ(element_with(text, BAR_LINE_END).size(), line_size(2, 4, 3, 4, BAR_LINE_END));
    EXPECT_EQ(element_with(text, BEAT_LINE_END).size(), line_size(2, 4, 3, 4, BEAT_LINE_END));
    EXPECT_EQ(element_with(text, LANE_LINE_END).size(), line_size(2, 1, 2, 4, LANE_LINE_END));
    EXPECT_EQ(element_with(text, EVENT_FLAG_END).size(), line_size(1, 4, 2, 4, EVENT_FLAG_END));
    EXPECT_EQ(element_with(text, BAR_COUNT_FLAG_END).size(), line_size(1, 4, 2, 4, BAR_COUNT_FLAG_END));
    const std::size_t speed_line = text.find(SPEED_LINE_END);
    ASSERT_NE(speed_line, std::string::npos);
    const std::string speed_mark =
        text.substr(text.rfind('<', speed_line), text.find(SPEED_TEXT_END, speed_line) + SPEED_TEXT_END.size() -
                                                     text.rfind('<', speed_line));
    EXPECT_EQ(speed_mark.size(), line_size(2, 4, 3, 4, SPEED_LINE_END) + speed_text_size(3, 4, 1));
}

}  // namespace
}  // namespace qs
