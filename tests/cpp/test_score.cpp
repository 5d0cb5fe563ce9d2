// The event overlay.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/check.h"
#include "score/score.h"

namespace qs {
namespace {

Fraction F(std::int64_t n, std::int64_t d = 1) { return Fraction(n, d); }

// Overlay bar always wins. Overlay fields that are absent, zero or empty keep the base value,
// while any other value replaces it, a negative speed included. merge_event_into does the same in
// place, and merging onto a default Event yields the overlay.
TEST(MergeEvent, ZeroAndEmptyNeverOverride) {
    Event base;
    base.bar = F(1);
    base.bpm = F(120);
    base.bar_length = F(4);
    base.sentence_length = 3;
    base.speed = 2.0;
    base.section = "A";
    base.text = "T";
    Event overlay;
    overlay.bar = F(5, 2);
    overlay.bpm = F(0);
    overlay.bar_length = F(0);
    overlay.sentence_length = 0;
    overlay.speed = 0.0;
    overlay.section = "";
    overlay.text = "";
    Event m = merge_event(base, overlay);
    Event expected = base;
    expected.bar = F(5, 2);
    EXPECT_EQ(m, expected);

    Event absent;
    absent.bar = F(7);
    expected.bar = F(7);
    EXPECT_EQ(merge_event(base, absent), expected);

    Event set;
    set.bar = F(2);
    set.bpm = F(90);
    set.bar_length = F(3);
    set.sentence_length = 8;
    // Negative is not zero, so this speed overrides the base's 2.0.
    set.speed = -1.0;
    set.section = "B";
    set.text = "U";
    EXPECT_EQ(merge_event(base, set), set);
    Event in_place = base;
    merge_event_into(in_place, set);
    EXPECT_EQ(in_place, set);
    EXPECT_EQ(merge_event(Event{}, base), base);
}

}  // namespace
}  // namespace qs
