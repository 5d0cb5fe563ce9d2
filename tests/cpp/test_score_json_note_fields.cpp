/*
 * Checks how single-note members are read. type is read by the truth rule and speedRatio by its
 * own limits. It also covers defaults for non-object elements, rounding of tick strings and 32-bit
 * lane values.
 */
#include "score_json/note_fields.h"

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

// ---- note fields -------------------------------------------------------------

TEST(ChartJson, TruthSpeedAndSkipRules) {
    // Each extra text appends members to one note; tap_type and speed give the expected note_type
    // and speedRatio.
    struct Case {
        const char* extra;
        int tap_type;
        bool has_speed;
        double speed;
    } cases[] = {
        {",\"type\":\"False\"", 1, false, 0},  {",\"type\":\"0\"", 1, false, 0},
        {",\"type\":\"\"", 1, false, 0},       {",\"type\":0", 1, false, 0},
        {",\"type\":\"yes\"", 2, false, 0},    {",\"type\":2", 2, false, 0},
        {",\"type\":true", 2, false, 0},       {",\"type\":null", 1, false, 0},
        {",\"speedRatio\":0", 1, false, 0},    {",\"speedRatio\":-1", 1, false, 0},
        {",\"speedRatio\":\"x\"", 1, false, 0}, {",\"speedRatio\":1.00005", 1, false, 0},
        {",\"speedRatio\":1.5", 1, true, 1.5}, {",\"speedRatio\":\"2\"", 1, true, 2.0},
    };
    // A true type makes note_type 2 and a false one keeps 1. speedRatio is kept only as a positive
    // number: zero, negatives, non-numeric text and 1.00005, which is close to 1, all leave speed
    // unset.
    for (const auto& c : cases) {
        Score s = read_ok(chart({note(1, 0, 0, 0, 0, 1, -1, -1, c.extra)}));
        ASSERT_EQ(s.notes.size(), 1u) << c.extra;
        const auto& t = as<TapNote>(s, 0);
        EXPECT_EQ(t.note_type, c.tap_type) << c.extra;
        EXPECT_EQ(t.speed.has_value(), c.has_speed) << c.extra;
        if (c.has_speed && t.speed) {
            EXPECT_EQ(*t.speed, c.speed) << c.extra;
        }
    }
}

TEST(ChartJson, NonObjectNoteAndIntegerRules) {
    // A non-object element is a note with every default: a tap at tick 0, lane 2.
    Score s = read_ok(chart({"\"junk\"", note(1, 480.0, 3, 4, 0, 1, -1, -1, ",\"ticks\":\"479.5\"")}));
    ASSERT_EQ(s.notes.size(), 2u);
    const auto& first = as<TapNote>(s, 0);
    EXPECT_EQ(first.bar, Fraction(0, 1));
    EXPECT_EQ(first.lane, 2);
    EXPECT_EQ(first.width, 1);
    EXPECT_EQ(first.note_type, 1);
    const auto& second = as<TapNote>(s, 1);
    EXPECT_EQ(second.bar, Fraction(1, 4));  // "479.5" rounds half away from zero to 480
    EXPECT_EQ(second.lane, 5);
    EXPECT_EQ(second.width, 2);
    // Lane values keep their low 32 bits.
    s = read_ok(chart({note(1, 0, 0, 0, 0, 1, -1, -1, ",\"laneStart\":4294967297,\"laneEnd\":4294967299")}));
    // The low 32 bits are 1 and 3, so lane is 1 + 2 = 3 and width is 3 - 1 + 1 = 3, the same
    // offsets as the junk note's lane 2 and width 1.
    EXPECT_EQ(as<TapNote>(s, 0).lane, 3);
    EXPECT_EQ(as<TapNote>(s, 0).width, 3);
}

}  // namespace
