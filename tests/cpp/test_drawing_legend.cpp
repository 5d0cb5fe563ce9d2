// The legend: only the marks the chart shows, each with its sample, in a group.
#include "drawing/legend.h"

#include <gtest/gtest.h>

#include "drawing/overlays.h"
#include "drawing/picture.h"
#include "drawing_charts.h"
#include "score/sus.h"

namespace qs {
namespace {

using namespace qs::testing;

// Keeps only the marks, so expectations check which marks appear and in what order, not their
// labels.
std::vector<LegendMark> marks(const std::vector<LegendEntry>& entries) {
    std::vector<LegendMark> out;
    for (const LegendEntry& e : entries) out.push_back(e.mark);
    return out;
}

TEST(Legend, ExplainsOnlyWhatTheChartShows) {
    using M = LegendMark;
    // Two taps a quarter apart and no events give just the bar number and tick label.
    const Score plain = chart({tap(F(0), 2), tap(F(1, 4), 2)});
    EXPECT_EQ(marks(legend_entries(plain, nullptr, Rendering{}, TimeMarks::none)),
              (std::vector<M>{M::bar_number, M::tick_label}));

    // Each event line adds its own mark, in the fixed order expected below. TimeMarks::bars adds
    // time_mark at the end.
    Score speeds = read_sus("#BPM01: 120\n#00008: 01\n#00002: 3\n#TIL00: \"0'0:1.5\"\n#HISPEED 00\n"
                            "#00112: 11\n");
    EXPECT_EQ(marks(legend_entries(speeds, nullptr, Rendering{}, TimeMarks::bars)),
              (std::vector<M>{M::bar_number, M::tick_label, M::tempo, M::bar_length, M::speed, M::time_mark}));

    OptionInputs in;
    in.skill = true;
    in.music_meta = MusicMeta{10.0, 0.5, {0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}};
    const DrawingOptions o = build_options(in);
    const Score skill = skill_chart();
    TimingMap timing = build_timing_map(skill.events);
    // The overlays computed with skill and music data are what make the skill, fever and
    // skill-score marks appear.
    const Rendering r{compute_overlays(o, skill, timing), false};
    const Lyric lyric = read_lyrics("1: la la");
    const auto m = marks(legend_entries(skill, &lyric, r, TimeMarks::none));
    // Only presence is checked, with std::find. The cast prints the missing mark's value on
    // failure.
    for (M wanted : {M::event_text, M::skill, M::fever, M::skill_score, M::lyric}) {
        EXPECT_NE(std::find(m.begin(), m.end(), wanted), m.end()) << static_cast<int>(wanted);
    }
    // An empty chart gives no entries at all, even with seconds time marks asked for.
    EXPECT_TRUE(legend_entries(chart({}), nullptr, Rendering{}, TimeMarks::seconds).empty());
}

// plan_legend fits all five cells in one row at width 10000. At width 1 it still puts one per row
// rather than none, and the five rows make the legend taller.
TEST(Legend, CellsFillTheWidthAndThePageHoldsThem) {
    std::vector<LegendEntry> entries(5, LegendEntry{LegendMark::tempo, "tempo"});
    const LegendPlan wide = plan_legend(entries, 10000);
    EXPECT_EQ(wide.per_row, 5u);
    const LegendPlan narrow = plan_legend(entries, 1);
    EXPECT_EQ(narrow.per_row, 1u);
    EXPECT_GT(narrow.height, wide.height);

    PictureExtras extras;
    extras.theme = Theme::light;
    extras.legend = true;
    const std::string svg = picture(chart({tap(F(0), 2), tap(F(1, 4), 2)}, {tempo(F(0), 120)}), extras);
    // Later searches start here, so only text inside the legend group counts. The chart has a
    // tempo but no speed event.
    const std::size_t at = svg.find("<g class=\"legend\">");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(svg.find(">tempo (beats per minute) from here<", at), std::string::npos);
    EXPECT_EQ(svg.find(">scroll speed from here<", at), std::string::npos);
}

}  // namespace
}  // namespace qs
