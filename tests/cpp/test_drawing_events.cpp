// The event marks of a column: flags, speed marks, labels of grouped events.
#include <gtest/gtest.h>

#include <string>

#include "drawing/events.h"
#include "drawing/options.h"
#include "drawing_charts.h"

namespace qs {
namespace {

using namespace qs::testing;

TEST(Events, EventGroupsMergeWithinASixteenth) {
    Score s = chart({}, {tempo(F(4), 150)});
    const std::string t = column(s, 0, 4);
    EXPECT_NE(t.find("<line x1=\"0\" y1=\"32\" x2=\"40\" y2=\"32\" class=\"bar-count-flag\"/>"
                     "<line x1=\"0\" y1=\"32\" x2=\"40\" y2=\"32\" class=\"event-flag\"/>"),
              std::string::npos);
    EXPECT_NE(t.find("<text x=\"48\" y=\"8\" transform=\"rotate(-90, 40, 32)\" class=\"event-text\">#4, 150 BPM</text>"),
              std::string::npos);
    EXPECT_NE(t.find("class=\"bar-count-text\">#0</text>"), std::string::npos);

    Score late = chart({}, {tempo(F(129, 32), 150)});
    const std::string u = column(late, 0, 4);
    EXPECT_NE(u.find("class=\"event-text\">150 BPM</text>"), std::string::npos);
    EXPECT_EQ(u.find("#4"), std::string::npos);

    Score apart = chart({}, {tempo(F(4) + F(1, 8), 150)});
    const std::string v = column(apart, 0, 4);
    EXPECT_NE(v.find("class=\"bar-count-text\">#4</text>"), std::string::npos);
    EXPECT_NE(v.find("class=\"event-text\">150 BPM</text>"), std::string::npos);
}

// Events out of bar order (a chart changed after reading) are drawn in bar order,
// those sharing a bar in list order and after the bar's own mark.
TEST(Events, EventsOutOfOrderAreDrawnInBarOrder) {
    auto text_at = [](Fraction bar, const char* text) {
        Event e;
        e.bar = bar;
        e.text = text;
        return e;
    };
    Score s = chart({});
    s.events = {text_at(F(3), "late"), text_at(F(1), "first"), text_at(F(1, 2), "early"), text_at(F(1), "second")};
    const std::string t = column(s, 0, 4);
    const std::size_t early = t.find(">early</text>");
    const std::size_t both = t.find(">#1, second</text>");  // the later text wins in a group
    const std::size_t late = t.find(">#3, late</text>");
    ASSERT_NE(both, std::string::npos);
    EXPECT_LT(early, both);
    EXPECT_LT(both, late);
    EXPECT_NE(late, std::string::npos);
}

TEST(Events, EventLabelParts) {
    Event e;
    e.bar = F(1);
    e.bar_length = F(3);
    e.section = "Verse & <B>";
    e.text = "SKILL";
    Score s = chart({}, {e});
    EXPECT_NE(column(s, 0, 4).find("class=\"event-text\">#1, 3/4, Verse &amp; &lt;B&gt;, SKILL</text>"),
              std::string::npos);
}

TEST(Events, SpeedMarksTakeNoFlag) {
    Event e;
    e.bar = F(3, 2);
    e.speed = 1.5;
    Score s = chart({}, {e});
    const std::string t = column(s, 0, 4);
    EXPECT_TRUE(t.ends_with("<line x1=\"40\" y1=\"1832\" x2=\"232\" y2=\"1832\" class=\"speed-line\"/>"
                            "<text x=\"230\" y=\"1830\" class=\"speed-text\">1.5x</text>"));
    EXPECT_EQ(t.find("y1=\"1832\" x2=\"40\""), std::string::npos);
    EXPECT_EQ(count(t, "-flag\""), 5u);  // the five bare bar events only
}

}  // namespace
}  // namespace qs
