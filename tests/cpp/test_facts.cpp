// The facts of a hand-made chart, an empty one, and one whose time runs backwards.
#include "facts/facts.h"

#include <gtest/gtest.h>

#include "score/sus.h"

namespace qs {
namespace {

// Facts: 120 bpm for bars 0-1 (2 s each), 240 bpm from bar 2 (1 s each).
TEST(Facts, CountsTimesTempiAndDensity) {
    const char* text =
        "#TITLE \"T\"\n#PLAYLEVEL 30\n#BPM01: 120\n#BPM02: 240\n#00008: 01\n#00208: 02\n"
        "#00012: 1113\n"           // two taps at bar 0 and 1/2 (lanes 2, 3)
        "#00014: 2100000000000000\n"  // a critical tap at bar 0, lane 4
        "#00015: 5100\n"           // a trace at bar 0, lane 5
        "#00116: 1100\n#00156: 1100\n"  // a flick over a tap at bar 1 (one note)
        "#000380: 1300000000000000\n#002380: 3300000000000000\n#003380: 2300000000000000\n"  // a slide with a relay
        "#000990: 1100\n#001990: 2100\n"  // a guide
        "#00010: 1100\n#0001f: 2100\n";   // skill and fever events
    const CheckedSus sus = check_sus(text);
    const ChartFacts f = chart_facts(sus.score);
    EXPECT_EQ(f.title, "T");
    EXPECT_EQ(f.level, "30");
    EXPECT_EQ(f.notes.tap, 2);
    EXPECT_EQ(f.notes.critical, 1);
    EXPECT_EQ(f.notes.trace, 1);
    EXPECT_EQ(f.notes.flick, 1);
    EXPECT_EQ(f.notes.slide_start, 1);
    EXPECT_EQ(f.notes.slide_relay, 1);
    EXPECT_EQ(f.notes.slide_end, 1);
    EXPECT_EQ(f.notes.guide, 2);
    EXPECT_EQ(f.notes.total, 10);
    EXPECT_EQ(static_cast<std::size_t>(f.notes.total), sus.score.active_notes.size());
    EXPECT_EQ(f.combo, 8);
    EXPECT_DOUBLE_EQ(f.duration_seconds, 5.0);  // bar 3: 2 + 2 + 1
    EXPECT_DOUBLE_EQ(f.length_seconds, 5.0);
    EXPECT_DOUBLE_EQ(f.bpm.start, 120);
    EXPECT_DOUBLE_EQ(f.bpm.min, 120);
    EXPECT_DOUBLE_EQ(f.bpm.max, 240);
    EXPECT_DOUBLE_EQ(f.bpm.main, 120);
    EXPECT_EQ(f.nps_peak, 4);  // bar 0: tap, critical, trace, slide start; the next note is at 1 s
    EXPECT_DOUBLE_EQ(f.nps_peak_at_seconds, 0.0);
    EXPECT_DOUBLE_EQ(f.nps_average, 8.0 / 5.0);
    EXPECT_EQ(f.bars, 3);
    EXPECT_EQ(f.skill_events, 1);
    EXPECT_EQ(f.fever_events, 0);
}

TEST(Facts, MainTempoEvenWhenTimeRunsBackwards) {
    const ChartFacts f = chart_facts(check_sus("#00002: -5\n#00112: 11\n").score);
    EXPECT_DOUBLE_EQ(f.bpm.main, 120);
}

TEST(Facts, EmptyChart) {
    const ChartFacts f = chart_facts(Score{});
    EXPECT_EQ(f.notes.total, 0);
    EXPECT_EQ(f.combo, 0);
    EXPECT_DOUBLE_EQ(f.bpm.start, 120);
    EXPECT_DOUBLE_EQ(f.bpm.main, 120);
    EXPECT_EQ(f.bars, 0);
}

TEST(Facts, ComboNoteTimesInTimeOrder) {
    // A tap at bar 1 written before one at bar 0, a hidden tap (type 7) that counts nothing.
    const Score score = check_sus("#00112: 11\n#00012: 11\n#00013: 71\n").score;
    TimingMap map = build_timing_map(score.events);
    EXPECT_EQ(combo_note_times(score, map), (std::vector<double>{0.0, 2.0}));
}

}  // namespace
}  // namespace qs
