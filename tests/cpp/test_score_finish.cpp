// The finishing steps: ordering, out-of-field notes, merging and slide chains.
#include "score/finish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "chart_builders.h"

namespace qs {
namespace {

using namespace qs::testing;

// std::get and at() throw on a wrong variant or an out-of-range index, so a bad link fails the
// test instead of reading unrelated memory.
const SlideStep& slide_at(const Score& s, NoteIndex i) { return std::get<SlideStep>(s.notes.at(i)); }

// Each event becomes its bar text plus its text, or "-" when it has none, in the score's event
// order.
std::vector<std::string> texts(const Score& s) {
    std::vector<std::string> out;
    for (const Event& e : s.events) out.push_back(to_text(e.bar) + " " + e.text.value_or("-"));
    return out;
}

TEST(FinishNotes, EmptyChart) {
    Score s = chart({});
    EXPECT_TRUE(s.active_notes.empty());
    EXPECT_TRUE(s.events.empty());
}

// Lanes outside 2..13 become events: lane 0 gives SKILL, type 1 gives FEVER CHANCE!, and any other
// type gives SUPER FEVER!!; the lane-1 type 3 step at bar 4 therefore gives SUPER FEVER!!. These
// notes stay in the list, sorted by bar, but are not active, so only the two bar-7 taps at indices
// 6 and 7 are active.
TEST(FinishNotes, OutOfFieldNotesBecomeTextEvents) {
    Score s = chart({tap(F(3), 0), tap(F(1), 15, 1, 1), tap(F(2), 15, 1, 2), step(F(4), 1, 1, 3),
                        step(F(5), 1, 1, 1), flick(F(6), 14, 1, 1), tap(F(7), 2), tap(F(7), 13)});
    EXPECT_EQ(texts(s), (std::vector<std::string>{"1. FEVER CHANCE!", "2. SUPER FEVER!!", "3. SKILL",
                                                  "4. SUPER FEVER!!", "5. FEVER CHANCE!", "6. FEVER CHANCE!"}));
    ASSERT_EQ(s.active_notes, (std::vector<NoteIndex>{6, 7}));
    EXPECT_EQ(lane(s.notes[6]), 2);
}

TEST(FinishNotes, SortIsStableByBar) {
    // The two bar-1 taps keep their input order, lane 5 before lane 4.
    Score s = chart({tap(F(1), 5), tap(F(1, 2), 6), tap(F(1), 4), tap(F(0), 7)});
    std::vector<int> lanes;
    for (const Note& n : s.notes) lanes.push_back(lane(n));
    EXPECT_EQ(lanes, (std::vector<int>{7, 6, 5, 4}));
}

TEST(FinishNotes, FlickAbsorbsTapOfSamePlace) {
    // Tap at same place; a tap of another width stays on its own.
    Score s = chart({tap(F(1), 4, 2), tap(F(1), 4, 3), flick(F(1), 4, 2)});
    // The flick takes the width-2 tap at index 0, while the width-3 tap at index 1 stays active.
    EXPECT_EQ(std::get<DirectionalNote>(s.notes[2]).tap, 0u);
    EXPECT_EQ(s.active_notes, (std::vector<NoteIndex>{1, 2}));
    // Two taps under one flick: both consumed, the later one linked.
    s = chart({tap(F(1), 4), tap(F(1), 4), flick(F(1), 4), flick(F(1), 4)});
    EXPECT_EQ(std::get<DirectionalNote>(s.notes[2]).tap, 1u);
    EXPECT_EQ(std::get<DirectionalNote>(s.notes[3]).tap, NO_INDEX);
    EXPECT_EQ(s.active_notes, (std::vector<NoteIndex>{2, 3}));
}

TEST(FinishNotes, SlideWithTapAtStart) {
    // Sorting puts the bar-0 tap at index 1, between the two steps. The start takes it, links to
    // the end at 2, and is its own head.
    Score s = chart({step(F(0), 5, 1, 1), step(F(1), 6, 1, 2), tap(F(0), 5)});
    EXPECT_EQ(slide_at(s, 0).tap, 1u);
    EXPECT_EQ(slide_at(s, 0).next, 2u);
    EXPECT_EQ(slide_at(s, 0).head, 0u);
    EXPECT_EQ(slide_at(s, 2).head, 0u);
    EXPECT_EQ(slide_at(s, 2).next, NO_INDEX);
    EXPECT_EQ(s.active_notes, (std::vector<NoteIndex>{0, 2}));
}

TEST(FinishNotes, StepTakesFlickAndTheFlicksTap) {
    // The flick is processed before the step and takes the tap first. The step then takes the
    // flick and inherits that tap, and the flick keeps its own link as well.
    Score s = chart({tap(F(0), 5), flick(F(0), 5), step(F(0), 5, 1, 1), step(F(1), 5, 1, 2)});
    const SlideStep& st = slide_at(s, 2);
    EXPECT_EQ(st.directional, 1u);
    EXPECT_EQ(st.tap, 0u);
    EXPECT_EQ(std::get<DirectionalNote>(s.notes[1]).tap, 0u);
    EXPECT_EQ(s.active_notes, (std::vector<NoteIndex>{2, 3}));
}

TEST(FinishNotes, SlideChains) {
    // Two slides one after the other on channel 0, a guide on the same channel, and a
    // slide on channel 1 interleaved.
    Score s = chart({step(F(0), 5, 1, 1), step(F(1, 2), 8, 1, 1, 1), step(F(1), 5, 1, 3), step(F(1), 2, 1, 1, 0, true),
                        step(F(2), 5, 1, 2), step(F(3), 5, 1, 1), step(F(4), 2, 1, 2, 0, true), step(F(5), 8, 1, 2, 1),
                        step(F(6), 5, 1, 2)});
    auto next = [&](NoteIndex i) { return slide_at(s, i).next; };
    auto head = [&](NoteIndex i) { return slide_at(s, i).head; };
    // Steps of type 3 continue the chain and steps of type 2 end it: 0 → 2 → 4 on channel 0
    // without guides.
    EXPECT_EQ(next(0), 2u);
    EXPECT_EQ(next(2), 4u);
    EXPECT_EQ(next(4), NO_INDEX);  // an end searches no further
    EXPECT_EQ(head(4), 0u);
    EXPECT_EQ(head(5), 5u);  // the second slide starts its own chain
    EXPECT_EQ(next(5), 8u);
    EXPECT_EQ(head(8), 5u);
    EXPECT_EQ(next(3), 6u);  // guide links only to guide
    EXPECT_EQ(head(6), 3u);
    EXPECT_EQ(next(1), 7u);
    EXPECT_EQ(head(7), 1u);
}

// A type-1 step is not skipped when searching for a next step, so the second start joins the first
// chain with head 0.
TEST(FinishNotes, StartCanBeChosenAsNextStep) {
    Score s = chart({step(F(0), 5, 1, 1), step(F(1), 5, 1, 1), step(F(2), 5, 1, 2)});
    EXPECT_EQ(slide_at(s, 0).next, 1u);
    EXPECT_EQ(slide_at(s, 1).head, 0u);
    EXPECT_EQ(slide_at(s, 2).head, 0u);
}

// The literal form of the linking rules, to check the indexed one against.
void naive_finish_notes(Score& score) {
    // Sorting comes first so that every index stored below refers to the sorted order.
    std::stable_sort(score.notes.begin(), score.notes.end(),
                     [](const Note& a, const Note& b) { return bar(a) < bar(b); });
    auto& notes = score.notes;
    const std::size_t n = notes.size();
    std::vector<bool> consumed(n);
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<NoteIndex>> at_bar;
    auto key = [](const Fraction& f) { return std::pair(f.numerator, f.denominator); };
    for (NoteIndex j = 0; j < n; ++j) {
        const NoteCommon& c = common(notes[j]);
        // Out-of-field notes are marked consumed, so they are never linked or made active; their
        // events follow sorted note order.
        if (c.lane < 2 || c.lane > 13) {
            consumed[j] = true;
            Event e;
            e.bar = c.bar;
            e.text = c.lane == 0 ? "SKILL" : c.note_type == 1 ? "FEVER CHANCE!" : "SUPER FEVER!!";
            score.events.push_back(e);
        } else {
            at_bar[key(c.bar)].push_back(j);
        }
    }
    auto same_place = [&](NoteIndex a, NoteIndex b) {
        return bar(notes[a]) == bar(notes[b]) && lane(notes[a]) == lane(notes[b]) && width(notes[a]) == width(notes[b]);
    };
    // Flicks go in sorted order. Each one claims every unconsumed same-place tap, and the last tap
    // claimed is the one linked.
    for (NoteIndex k = 0; k < n && !at_bar.empty(); ++k) {
        if (consumed[k] || !std::holds_alternative<DirectionalNote>(notes[k])) continue;
        for (NoteIndex p : at_bar[key(bar(notes[k]))])
            if (!consumed[p] && std::holds_alternative<TapNote>(notes[p]) && same_place(p, k)) {
                consumed[p] = true;
                std::get<DirectionalNote>(notes[k]).tap = p;
            }
    }
    for (NoteIndex l = 0; l < n; ++l) {
        if (consumed[l] || !std::holds_alternative<SlideStep>(notes[l])) continue;
        // A step that no earlier step linked to starts its own chain with itself as head.
        if (std::get<SlideStep>(notes[l]).head == NO_INDEX) std::get<SlideStep>(notes[l]).head = l;
        if (!at_bar.empty()) {
            const auto& list = at_bar[key(bar(notes[l]))];
            // Taps are claimed before flicks, so a flick's own tap replaces the step's direct tap
            // link.
            for (NoteIndex p : list)
                if (!consumed[p] && std::holds_alternative<TapNote>(notes[p]) && same_place(p, l)) {
                    consumed[p] = true;
                    std::get<SlideStep>(notes[l]).tap = p;
                }
            for (NoteIndex p : list)
                if (!consumed[p] && std::holds_alternative<DirectionalNote>(notes[p]) && same_place(p, l)) {
                    consumed[p] = true;
                    std::get<SlideStep>(notes[l]).directional = p;
                    if (std::get<DirectionalNote>(notes[p]).tap != NO_INDEX)
                        std::get<SlideStep>(notes[l]).tap = std::get<DirectionalNote>(notes[p]).tap;
                }
        }
        SlideStep& s = std::get<SlideStep>(notes[l]);
        // Steps of any type other than 2 link forward to the first later unconsumed step with the
        // same channel and guide flag, and pass their head down to it. A step of type 2 ends its
        // chain.
        if (s.note_type != 2 && l + 1 < n) {
            for (NoteIndex j = l + 1; j < n; ++j) {
                auto* t = std::get_if<SlideStep>(&notes[j]);
                if (!consumed[j] && t && t->channel == s.channel && t->is_guide == s.is_guide) {
                    s.next = j;
                    t->head = s.head;
                    break;
                }
            }
        }
    }
    // Active notes are the unconsumed ones, in sorted order.
    score.active_notes.clear();
    for (NoteIndex j = 0; j < n; ++j)
        if (!consumed[j]) score.active_notes.push_back(j);
}

// The variant index and every link go into the text, so a mismatch message shows which note and
// which field differ.
std::string describe(const Note& n) {
    std::string out = std::to_string(n.index()) + ":" + to_text(bar(n)) + "," + std::to_string(lane(n)) + "," +
                      std::to_string(width(n)) + "," + std::to_string(note_type(n));
    if (auto* d = std::get_if<DirectionalNote>(&n)) out += " tap=" + std::to_string(d->tap);
    if (auto* s = std::get_if<SlideStep>(&n))
        out += " tap=" + std::to_string(s->tap) + " dir=" + std::to_string(s->directional) +
               " next=" + std::to_string(s->next) + " head=" + std::to_string(s->head) + " ch=" +
               std::to_string(s->channel) + (s->is_guide ? "g" : "");
    return out;
}

TEST(FinishNotes, MatchesLiteralRulesOnRandomCharts) {
    // The fixed seed makes any failing round reproducible.
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        // Few bars, lanes and channels so that places and channels collide often.
        const int count = static_cast<int>(rng() % 60);
        const int bars = 1 + static_cast<int>(rng() % 6);
        std::vector<Note> notes;
        for (int i = 0; i < count; ++i) {
            // Bars are halves over 1 to 6 bars, which makes exact ties common.
            Fraction b = F(static_cast<std::int64_t>(rng() % (bars * 2)), 2);
            int ln = static_cast<int>(rng() % 5) + (rng() % 8 == 0 ? 11 : 2);  // some out of field
            if (rng() % 10 == 0) ln = static_cast<int>(rng() % 2);
            int w = 1 + static_cast<int>(rng() % 2);
            int type = 1 + static_cast<int>(rng() % 3);
            switch (rng() % 3) {
                case 0: notes.push_back(tap(b, ln, w, type)); break;
                case 1: notes.push_back(flick(b, ln, w, type)); break;
                // Channels 0..2 and a one-in-four guide flag make steps on the same channel and of
                // differing kinds meet often.
                default: notes.push_back(step(b, ln, w, type, static_cast<int>(rng() % 3), rng() % 4 == 0)); break;
            }
        }
        Score fast, slow;
        fast.notes = notes;
        slow.notes = notes;
        finish_notes(fast);
        naive_finish_notes(slow);
        ASSERT_EQ(fast.active_notes, slow.active_notes) << "round " << round;
        ASSERT_EQ(fast.events, slow.events) << "round " << round;
        for (std::size_t i = 0; i < notes.size(); ++i)
            ASSERT_EQ(describe(fast.notes[i]), describe(slow.notes[i])) << "round " << round << " note " << i;
    }
}

TEST(FinishNotes, SortsLikeAStableSortByBar) {
    // Bars of every shape the bar sort takes apart: small and large denominators (the
    // latter past any common multiple), negative bars, ties, and spans too wide to bucket.
    std::mt19937 rng(777);
    // Denominators run from small, common ones up to values near the 64-bit limit.
    const std::int64_t dens[] = {1, 2, 3, 4, 6, 7, 8, 12, 16, 48, 96, 192, 1000003, 2147483647, 4611686018427387847};
    for (int round = 0; round < 300; ++round) {
        const int count = static_cast<int>(rng() % 200);
        // In every fifth round, about one note in fifty is pushed 10^12 bars away.
        const std::int64_t wide = round % 5 == 0 ? 1000000000000 : 8;
        std::vector<Note> notes;
        for (int i = 0; i < count; ++i) {
            const std::int64_t d = dens[rng() % (round % 3 == 0 ? 15 : 10)];
            const std::int64_t whole = static_cast<std::int64_t>(rng() % 8) - 3 + (rng() % 50 == 0 ? wide : 0);
            // For large d, part is a multiple of d/1000 of at most 999·(d/1000) < d, so part/d
            // stays below 1.
            const std::int64_t part = d > 1000 ? static_cast<std::int64_t>(rng() % 1000) * (d / 1000)
                                               : static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(d));
            // Lanes 20 and up are out of field, so nothing is linked and only the ordering is
            // tested. Distinct lanes identify each note, which exposes the order among ties.
            notes.push_back(tap(from_integer(whole) + Fraction(part, d),
                                20 + i, 1, 1));  // out of field: kept in place, one event each
        }
        std::vector<Note> expected = notes;
        std::stable_sort(expected.begin(), expected.end(), [](const Note& a, const Note& b) { return bar(a) < bar(b); });
        Score s;
        s.notes = notes;
        finish_notes(s);
        ASSERT_EQ(s.notes.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(bar(s.notes[i]), bar(expected[i])) << "round " << round << " note " << i;
            ASSERT_EQ(lane(s.notes[i]), lane(expected[i])) << "round " << round << " note " << i;
        }
    }
}

TEST(FinishNotes, ManyNotesAtOneBarAndManyChannels) {
    // Would be quadratic with a plain scan; must finish quickly and link correctly.
    std::vector<Note> notes;
    const int n = 100000;
    // 50000 taps all sit at bar 0, on lanes 2..13 with widths 1..7.
    for (int i = 0; i < n / 2; ++i) notes.push_back(tap(F(0), 2 + i % 12, 1 + i % 7));
    // Steps fall at i/7 bars. The first 36 are type-1 starts, one on each channel i % 36, and the
    // rest are type-3 middles.
    for (int i = 0; i < n / 2; ++i) notes.push_back(step(F(i, 7), 2 + i % 12, 1, i < 36 ? 1 : 3, i % 36));
    Score s = chart(std::move(notes));
    // All 50000 steps are in field and never consumed, and most taps have no same-place step, so
    // more than half the notes remain active.
    EXPECT_GT(s.active_notes.size(), static_cast<std::size_t>(n / 2));
    auto it = std::find_if(s.notes.begin(), s.notes.end(),
                           [](const Note& x) { return std::holds_alternative<SlideStep>(x); });
    ASSERT_NE(it, s.notes.end());
    EXPECT_NE(std::get<SlideStep>(*it).tap, NO_INDEX);
    // The first step is i = 0 at bar 0, which takes the lane-2 width-1 tap. Its next is step 36,
    // the next one on channel 0, whose head points back to it.
    EXPECT_EQ(slide_at(s, std::get<SlideStep>(*it).next).head, static_cast<NoteIndex>(it - s.notes.begin()));
}

TEST(FinishEvents, SortsStablyAndDropsRepeats) {
    Score s;
    auto ev = [](Fraction bar, std::optional<Fraction> bpm, std::optional<std::string> text) {
        Event e;
        e.bar = bar;
        e.bpm = bpm;
        e.text = text;
        return e;
    };
    s.events = {ev(F(1), F(120), std::nullopt), ev(F(0), F(150), std::nullopt), ev(F(1), F(120), std::nullopt),
                ev(F(1), std::nullopt, "x"), ev(F(1), F(120), std::nullopt), ev(F(1, 2), F(60), "y")};
    // The stable sort leaves, at bar 1, the order 120, 120, "x", 120. Only the adjacent repeat is
    // dropped, so the 120 after "x" survives.
    finish_events(s);
    EXPECT_EQ(s.events, (std::vector<Event>{ev(F(0), F(150), std::nullopt), ev(F(1, 2), F(60), "y"),
                                            ev(F(1), F(120), std::nullopt), ev(F(1), std::nullopt, "x"),
                                            ev(F(1), F(120), std::nullopt)}));
}

}  // namespace
}  // namespace qs
