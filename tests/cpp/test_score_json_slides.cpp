#include "score_json/slides.h"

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

// ---- slides ------------------------------------------------------------------

TEST(ChartJson, SlideStepsLinksAndAttachedNotes) {
    // start (critical) -> invisible relay -> flick end (direction 1), curve on the start.
    Score s = read_ok(chart({
        note(10, 0, 0, 2, 1, 2, -1, 11, ",\"type\":1,\"noteLineType\":1"),
        note(11, 480, 1, 3, 13, 6, 10, 12),
        note(12, 960, 2, 4, 3, 3, 11, -1, ",\"direction\":1"),
    }));
    // step, tap 2, curve 5 | step | step, flick 3
    ASSERT_EQ(s.notes.size(), 6u);
    const auto& start = as<SlideStep>(s, 0);
    EXPECT_EQ(start.note_type, 1);
    EXPECT_EQ(start.lane, 2);
    EXPECT_EQ(start.width, 3);
    EXPECT_EQ(start.tap, 1u);
    EXPECT_EQ(start.directional, 2u);
    EXPECT_EQ(start.next, 3u);
    EXPECT_EQ(start.head, 0u);
    EXPECT_EQ(start.channel, 0);
    EXPECT_FALSE(start.is_guide);
    EXPECT_EQ(as<TapNote>(s, 1).note_type, 2);
    EXPECT_EQ(as<DirectionalNote>(s, 2).note_type, 5);
    EXPECT_EQ(as<DirectionalNote>(s, 2).tap, 1u);
    const auto& relay = as<SlideStep>(s, 3);
    EXPECT_EQ(relay.note_type, 5);
    EXPECT_EQ(relay.tap, NO_INDEX);
    EXPECT_EQ(relay.directional, NO_INDEX);
    EXPECT_EQ(relay.next, 4u);
    EXPECT_EQ(relay.head, 0u);
    const auto& end = as<SlideStep>(s, 4);
    EXPECT_EQ(end.note_type, 2);
    EXPECT_EQ(end.next, NO_INDEX);
    EXPECT_EQ(end.head, 0u);
    EXPECT_EQ(end.tap, NO_INDEX);
    EXPECT_EQ(end.directional, 5u);
    EXPECT_EQ(as<DirectionalNote>(s, 5).note_type, 3);
    EXPECT_EQ(as<DirectionalNote>(s, 5).tap, NO_INDEX);
    EXPECT_EQ(s.active_notes, (std::vector<qs::NoteIndex>{0, 3, 4}));
}

TEST(ChartJson, ConnectionCyclesAndDanglingIds) {
    // A -> B -> A with A having no previous: one slide A, B.
    Score s = read_ok(chart({note(1, 0, 0, 0, 1, 2, -1, 2), note(2, 480, 0, 0, 1, 1, 1, 1)}));
    ASSERT_EQ(s.active_notes.size(), 2u);
    EXPECT_EQ(as<SlideStep>(s, 0).note_type, 1);
    EXPECT_EQ(as<SlideStep>(s, 1).note_type, 2);
    // A next id that no note has ends the slide: a single step, which is its end.
    s = read_ok(chart({note(1, 0, 0, 0, 1, 2, -1, 99)}));
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(as<SlideStep>(s, 0).note_type, 2);
    // Only a dangling previous id: a one-step slide from the second pass.
    s = read_ok(chart({note(1, 0, 0, 0, 1, 2, 77, -1), note(2, 0, 5, 5, 0, 1)}));
    ASSERT_EQ(s.notes.size(), 2u);
    EXPECT_EQ(as<SlideStep>(s, 0).note_type, 2);
    EXPECT_EQ(as<TapNote>(s, 1).note_type, 1);
    // Two notes sharing an id: the one visited through the chain walk is kept, the other dropped.
    s = read_ok(chart({note(1, 0, 0, 0, 1, 2, -1, 2), note(2, 480, 0, 0, 1, 1, 1, -1),
                       note(2, 960, 4, 4, 1, 1, 1, -1)}));
    EXPECT_EQ(s.active_notes.size(), 2u);
    EXPECT_EQ(as<SlideStep>(s, 1).bar, Fraction(1, 2));
}

TEST(ChartJson, ChainFilterDropsCloseTicks) {
    // Two tick-like relays one tick apart: the first is dropped; the last note never is.
    Score s = read_ok(chart({
        note(1, 0, 0, 0, 1, 2, -1, 2),
        note(2, 100, 0, 0, 2, 5, 1, 3, ",\"isSkip\":false"),
        note(3, 101, 0, 0, 2, 5, 2, 4, ",\"isSkip\":false"),
        note(4, 102, 0, 0, 2, 5, 3, -1, ",\"isSkip\":false"),
    }));
    std::vector<Fraction> bars;
    for (auto i : s.active_notes) bars.push_back(qs::bar(s.notes[i]));
    EXPECT_EQ(bars, (std::vector<Fraction>{Fraction(0, 1), Fraction(102, 1920)}));
}

TEST(ChartJson, SkippedTickRelocation) {
    // A skipped tick relay whose spot is taken by a single note moves to the nearest
    // free lane start (ties: the smaller first); it gets a type 3 tap.
    Score s = read_ok(chart({
        note(1, 0, 0, 0, 1, 2, -1, 2),
        note(2, 240, 4, 4, 2, 5, 1, 3),
        note(3, 480, 0, 0, 1, 1, 2, -1),
        note(9, 240, 4, 4, 0, 1),
    }));
    const auto& relay = as<SlideStep>(s, 1);
    EXPECT_EQ(relay.note_type, 3);
    EXPECT_EQ(relay.lane, 5);
    ASSERT_NE(relay.tap, NO_INDEX);
    EXPECT_EQ(as<TapNote>(s, relay.tap).note_type, 3);
    EXPECT_EQ(as<TapNote>(s, relay.tap).lane, 5);
    // Not skipped (isSkip false): no relocation, and a plain tick relay gets nothing.
    s = read_ok(chart({
        note(1, 0, 0, 0, 1, 2, -1, 2),
        note(2, 240, 4, 4, 0, 5, 1, 3, ",\"isSkip\":false"),
        note(3, 480, 0, 0, 1, 1, 2, -1),
        note(9, 240, 4, 4, 0, 1),
    }));
    const auto& kept = as<SlideStep>(s, 1);
    EXPECT_EQ(kept.lane, 6);
    EXPECT_EQ(kept.tap, NO_INDEX);
    // Wide notes (12 lanes) only try lane start 0.
    s = read_ok(chart({
        note(1, 0, 0, 11, 1, 2, -1, 2),
        note(2, 240, 0, 11, 2, 5, 1, 3),
        note(3, 480, 0, 11, 1, 1, 2, -1),
        note(9, 240, 0, 0, 0, 1),
    }));
    EXPECT_EQ(as<SlideStep>(s, 1).lane, 2);
    EXPECT_EQ(as<SlideStep>(s, 1).width, 12);
}

TEST(ChartJson, ThirtySevenOverlappingSlides) {
    std::vector<std::string> notes;
    for (int j = 0; j < 37; ++j) {
        notes.push_back(note(1000 + j, j, 0, 0, 1, 2, -1, 2000 + j));
        notes.push_back(note(2000 + j, 1000 - j, 0, 0, 1, 1, 1000 + j, -1));
    }
    Score s = read_ok(chart(notes));
    std::vector<int> channels;
    for (const auto& n : s.notes)
        if (const auto* st = std::get_if<SlideStep>(&n); st && st->note_type == 1) channels.push_back(st->channel);
    ASSERT_EQ(channels.size(), 37u);
    for (int j = 0; j < 36; ++j) EXPECT_EQ(channels[j], j);
    EXPECT_EQ(channels[36], 35);  // the slide ending first (tick 965)

    // A channel whose slide has ended is reused, lowest number first.
    s = read_ok(chart({note(1, 0, 0, 0, 1, 2, -1, 2), note(2, 10, 0, 0, 1, 1, 1, -1),
                       note(3, 5, 3, 3, 1, 2, -1, 4), note(4, 20, 3, 3, 1, 1, 3, -1),
                       note(5, 11, 6, 6, 1, 2, -1, 6), note(6, 30, 6, 6, 1, 1, 5, -1)}));
    channels.clear();
    for (const auto& n : s.notes)
        if (const auto* st = std::get_if<SlideStep>(&n); st && st->note_type == 1) channels.push_back(st->channel);
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 0}));
}

TEST(ChartJson, CriticalSlidesAndGuides) {
    // A critical chain (9 ... 12/5) whose start coincides with a critical single tap.
    Score s = read_ok(chart({
        note(1, 0, 0, 1, 7, 9, -1, 2),
        note(2, 480, 0, 1, 5, 12, 1, -1),
        note(3, 0, 0, 1, 0, 1, -1, -1, ",\"type\":1"),
        note(4, 480, 0, 1, 0, 1, -1, -1, ",\"type\":1"),
    }));
    // step(start) + hidden tap 7 | step(end) + hidden tap 7 | single 2 | single 1
    ASSERT_EQ(s.notes.size(), 6u);
    EXPECT_EQ(as<SlideStep>(s, 0).note_type, 1);
    EXPECT_EQ(as<TapNote>(s, 1).note_type, 7);
    EXPECT_EQ(as<SlideStep>(s, 2).note_type, 2);
    EXPECT_EQ(as<TapNote>(s, 3).note_type, 7);
    EXPECT_EQ(as<TapNote>(s, 4).note_type, 2);  // at a critical start: stays critical
    EXPECT_EQ(as<TapNote>(s, 5).note_type, 1);  // at a plain slide position: demoted

    // A critical guide: every guide note gets a type 8 tap and an extra active tap.
    s = read_ok(chart({
        note(1, 0, 0, 1, 9, 10, -1, 2, ",\"type\":1"),
        note(2, 480, 0, 1, 9, 13, 1, -1, ",\"type\":1"),
    }));
    ASSERT_EQ(s.notes.size(), 6u);
    EXPECT_TRUE(as<SlideStep>(s, 0).is_guide);
    EXPECT_EQ(as<SlideStep>(s, 0).note_type, 1);
    EXPECT_EQ(as<TapNote>(s, 1).note_type, 8);
    EXPECT_EQ(as<SlideStep>(s, 2).note_type, 2);
    EXPECT_EQ(as<TapNote>(s, 4).note_type, 8);
    EXPECT_EQ(as<TapNote>(s, 5).note_type, 8);
    EXPECT_EQ(s.active_notes, (std::vector<qs::NoteIndex>{0, 4, 2, 5}));
}

TEST(ChartJson, SingleNoteKinds) {
    Score s = read_ok(chart({
        note(1, 0, 0, 0, 3, 3, -1, -1, ",\"direction\":2,\"type\":1"),  // critical flick
        note(2, 0, 2, 2, 4, 11),                                          // trace
        note(3, 0, 4, 4, 8, 4, -1, -1, ",\"direction\":1"),              // trace flick
        note(4, 0, 6, 6, 8, 1),                                           // category 8 tap
        note(5, 0, 8, 8, 6, 1, -1, -1, ",\"type\":1"),                   // critical trace
        note(6, 0, 10, 10, 0, 9),                                         // hidden
        note(7, 0, 11, 11, 0, 0, -1, -1, ",\"type\":1"),                 // unknown base
    }));
    ASSERT_EQ(s.notes.size(), 9u);
    EXPECT_EQ(as<TapNote>(s, 0).note_type, 2);
    EXPECT_EQ(as<DirectionalNote>(s, 1).note_type, 4);
    EXPECT_EQ(as<DirectionalNote>(s, 1).tap, 0u);
    EXPECT_EQ(as<TapNote>(s, 2).note_type, 5);
    EXPECT_EQ(as<TapNote>(s, 3).note_type, 5);
    EXPECT_EQ(as<DirectionalNote>(s, 4).note_type, 3);
    EXPECT_EQ(as<TapNote>(s, 5).note_type, 1);
    EXPECT_EQ(as<TapNote>(s, 6).note_type, 6);
    EXPECT_EQ(as<TapNote>(s, 7).note_type, 7);
    EXPECT_EQ(as<TapNote>(s, 8).note_type, 1);
    EXPECT_EQ(s.active_notes, (std::vector<qs::NoteIndex>{1, 2, 4, 5, 6, 7, 8}));
}

TEST(ChartJson, ActiveNotesOrderedByBarThenLane) {
    Score s = read_ok(chart({
        note(1, 960, 0, 0, 1, 2, -1, 2),
        note(2, 1920, 0, 0, 1, 1, 1, -1),
        note(3, 960, 5, 5, 0, 1),
        note(4, 0, 8, 8, 0, 1),
        note(5, 960, -1, -1, 0, 1),
    }));
    std::vector<std::pair<Fraction, int>> keys;
    for (auto i : s.active_notes) keys.emplace_back(qs::bar(s.notes[i]), qs::lane(s.notes[i]));
    EXPECT_EQ(keys, (std::vector<std::pair<Fraction, int>>{
                        {Fraction(0, 1), 10}, {Fraction(1, 2), 1}, {Fraction(1, 2), 2},
                        {Fraction(1, 2), 7}, {Fraction(1, 1), 2}}));
    // Notes themselves keep creation order: slides first, then singles.
    EXPECT_TRUE(std::holds_alternative<SlideStep>(s.notes[0]));
    EXPECT_EQ(qs::lane(s.notes[2]), 10);
}

}  // namespace
