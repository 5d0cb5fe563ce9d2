// Which notes a column draws: the notes near it and the slides that reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drawing/chart_index.h"
#include "drawing/options.h"
#include "drawing_charts.h"

namespace qs {
namespace {

using namespace qs::testing;

TEST(ChartIndex, NotesNearTheColumnOnly) {
    Score s = chart({tap(F(-2), 2, 1), tap(F(-1), 3, 1), tap(F(4), 4, 1), tap(F(9, 2), 5, 1), tap(F(5), 6, 1)});
    const std::string t = column(s, 0, 4);
    EXPECT_EQ(count(t, "<use "), 3u);
    EXPECT_EQ(t.find("#notes-2-1\" x=\"0\""), std::string::npos);  // lane 2 at bar -2
    EXPECT_EQ(t.find("#notes-2-1\" x=\"88\""), std::string::npos);  // lane 6 at bar 5
}

TEST(ChartIndex, InterleavedSlidesKeepTheirStepsAndTheColumnsOrder) {
    // Two slides on two channels whose steps alternate, and a tap among them.
    Score s = chart({step(F(0), 2, 2, 1, 0), step(F(1, 2), 6, 2, 1, 1), tap(F(1), 4, 1), step(F(1), 2, 2, 3, 0),
                     step(F(3, 2), 6, 2, 2, 1), step(F(2), 2, 2, 2, 0)});
    const ChartIndex index = build_chart_index(s, nullptr);
    ASSERT_EQ(index.slides.size(), 2u);
    std::vector<std::vector<Fraction>> steps;
    for (const ChartIndex::Slide& slide : index.slides) {
        std::vector<Fraction>& bars = steps.emplace_back();
        for (std::uint32_t k = 0; k < slide.steps; ++k) {
            bars.push_back(bar(s.notes[s.active_notes[index.slide_steps[slide.first_step + k]]]));
        }
    }
    std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    EXPECT_EQ(steps[0], (std::vector<Fraction>{F(0), F(1), F(2)}));
    EXPECT_EQ(steps[1], (std::vector<Fraction>{F(1, 2), F(3, 2)}));

    SlideSweep sweep;
    const std::vector<std::uint32_t>& chosen = select_notes(s, index, sweep, 0, 4);
    EXPECT_EQ(chosen.size(), s.active_notes.size());
    EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
}

TEST(ChartIndex, SlideVisibilityWalk) {
    // Column [4, 8): the range tested is [3, 9).
    struct Case {
        const char* name;
        std::vector<Note> notes;
        bool drawn;
    };
    const Case cases[] = {
        {"crosses the whole column", {step(F(1), 2, 2, 1), step(F(10), 2, 2, 2)}, true},
        {"ends before the range", {step(F(0), 2, 2, 1), step(F(2), 2, 2, 2)}, false},
        {"starts after the range", {step(F(9), 2, 2, 1), step(F(10), 2, 2, 2)}, false},
        {"ends inside", {step(F(0), 2, 2, 1), step(F(3), 2, 2, 2)}, true},
        {"lands exactly on end + 1", {step(F(1), 2, 2, 1), step(F(9), 2, 2, 2)}, true},
        {"a marker relay inside, decided by the others", {step(F(0), 2, 2, 1), tap(F(5), 2, 2), step(F(5), 2, 2, 3), step(F(20), 2, 2, 2)},
         true},
        {"an invisible relay inside", {step(F(0), 2, 2, 1), step(F(5), 2, 2, 5), step(F(20), 2, 2, 2)}, true},
    };
    for (const Case& k : cases) {
        Score s = chart(k.notes);
        const NoteIndex head = find_note<SlideStep>(s, bar(k.notes[0]));
        EXPECT_EQ(slide_reaches(s.notes, head, 4, 8), k.drawn) << k.name;
        const std::string t = column(s, 4, 8);
        EXPECT_EQ(t.find("<path ") != std::string::npos, k.drawn) << k.name;
    }
}

TEST(ChartIndex, MarkerRelaysDoNotDecideVisibility) {
    // Linked by hand: start at 0, a relay at 5 (inside [3, 9)), back to an end at 1.
    for (bool with_tap : {true, false}) {
        Score s;
        SlideStep start = std::get<SlideStep>(step(F(0), 2, 2, 1));
        start.head = 0;
        start.next = 2;
        SlideStep relay = std::get<SlideStep>(step(F(5), 2, 2, 3));
        relay.head = 0;
        relay.next = 3;
        relay.tap = with_tap ? 1 : NO_INDEX;
        SlideStep end = std::get<SlideStep>(step(F(1), 2, 2, 2));
        end.head = 0;
        s.notes = {start, tap(F(5), 2, 2), relay, end};
        EXPECT_EQ(slide_reaches(s.notes, 0, 4, 8), !with_tap);
    }
}

TEST(ChartIndex, WhatTheStartsDrawIsCountedOncePerChain) {
    // Steps linked by hand: 0 -> 1 -> 2 -> 3 -> 4, with starts at 0, 1 and 2 (slides
    // stacked on one chain, as a repeated slide line gives), a relay at 3, an end at 4,
    // and a step after the end that no walk reaches.
    auto linked_step = [](Fraction at, int type, NoteIndex next) {
        SlideStep s = std::get<SlideStep>(step(at, 2, 2, type));
        s.head = 0;
        s.next = next;
        return Note(s);
    };
    Score s;
    s.notes = {linked_step(F(0), 1, 1), linked_step(F(0), 1, 2), linked_step(F(0), 1, 3),
               linked_step(F(1, 4), 3, 4), linked_step(F(1, 2), 2, 5), linked_step(F(1), 2, NO_INDEX)};
    s.active_notes = {0, 1, 2, 3, 4, 5};
    const ChartIndex index = build_chart_index(s, nullptr);
    ASSERT_EQ(index.slides.size(), 1u);
    const ChartIndex::Slide& slide = index.slides[0];
    EXPECT_EQ(slide.steps, 6u);
    // From the starts: 4 + 3 + 2 links, passing the relay three times.
    EXPECT_EQ(slide.drawn.links, 9u);
    EXPECT_EQ(slide.drawn.relays, 3u);
    // The extent of every step the visibility walk tests, the one after the end too.
    EXPECT_EQ(slide.lo, F(0));
    EXPECT_EQ(slide.hi, F(1));

    // A single slide: its start's walk passes each of its steps once.
    Score one = chart({step(F(0), 2, 2, 1), step(F(1), 2, 2, 3), step(F(2), 2, 2, 2)});
    const ChartIndex plain = build_chart_index(one, nullptr);
    ASSERT_EQ(plain.slides.size(), 1u);
    EXPECT_EQ(plain.slides[0].drawn.links + 1, plain.slides[0].steps);
    EXPECT_EQ(plain.slides[0].drawn.relays, 1u);
}

}  // namespace
}  // namespace qs
