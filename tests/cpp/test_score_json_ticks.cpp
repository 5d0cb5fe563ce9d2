/*
 * Checks the tick-to-bar map when bar-length events (eventType 3) change the beats per bar, and
 * how their changeValue is read.
 */
#include "score_json/ticks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_json_text.h"

namespace {

using namespace qs::testing;
using qs::DirectionalNote;
using qs::Fraction;
using qs::NO_INDEX;
using qs::Score;
using qs::SlideStep;
using qs::TapNote;

TEST(ChartJson, TickMapWithBarLengthChanges) {
    std::string events = "{\"eventType\":3,\"ticks\":1920,\"changeValue\":\"3/4\"}";
    // At 480 ticks a beat, bars last 1920 ticks up to tick 1920, then 1440. So tick 3360 is bar 2,
    // tick 3840 is 2 + 480/1440 = 7/3, and tick -480 is bar -1/4.
    Score s = read_ok(chart({note(1, 3360, 0, 0, 0, 1), note(2, 960, 1, 1, 0, 1), note(3, -480, 2, 2, 0, 1),
                             note(4, 3840, 3, 3, 0, 1)},
                            events));
    ASSERT_EQ(s.notes.size(), 4u);
    // Creation order follows the (ticks, lane, id) order.
    EXPECT_EQ(qs::bar(s.notes[0]), Fraction(-1, 4));
    EXPECT_EQ(qs::bar(s.notes[1]), Fraction(1, 2));
    EXPECT_EQ(qs::bar(s.notes[2]), Fraction(2, 1));
    EXPECT_EQ(qs::bar(s.notes[3]), Fraction(7, 3));
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].bar, Fraction(1, 1));
    EXPECT_EQ(s.events[0].bar_length, Fraction(3, 1));

    // Bar-length values: 6/8 is 3 beats, a plain number counts as is, unreadable text gives 4.
    events =
        "{\"eventType\":3,\"ticks\":0,\"changeValue\":\"6/8\"},"
        "{\"eventType\":3,\"ticks\":1440,\"changeValue\":2},"
        "{\"eventType\":3,\"ticks\":2400,\"changeValue\":\"abc\"}";
    // 6/8 gives 1440-tick bars, so tick 1440 is bar 1; 2 beats (960 ticks) reach bar 2 at tick
    // 2400. The unreadable value falls back to 4 beats, so 1920 more ticks give bar 3.
    s = read_ok(chart({note(1, 1440 + 960 + 1920, 0, 0, 0, 1)}, events));
    EXPECT_EQ(qs::bar(s.notes.at(0)), Fraction(3, 1));
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[0].bar_length, Fraction(3, 1));
    EXPECT_EQ(s.events[1].bar, Fraction(1, 1));
    EXPECT_EQ(s.events[1].bar_length, Fraction(2, 1));
    EXPECT_EQ(s.events[2].bar, Fraction(2, 1));
    EXPECT_EQ(s.events[2].bar_length, Fraction(4, 1));
}

}  // namespace
