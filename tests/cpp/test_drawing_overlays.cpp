// The skill and fever overlay: which marks a rendering with `skill` adds, and where.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "drawing/overlays.h"
#include "drawing/render.h"
#include "drawing_charts.h"

namespace qs {
namespace {

using namespace qs::testing;

// Builds the timing map from the score's events on each call.
std::vector<Overlay> overlays_for(const DrawingOptions& o, const Score& s) {
    TimingMap timing = build_timing_map(s.events);
    return compute_overlays(o, s, timing);
}

// holds_alternative gives a bool, so each rectangle adds exactly one.
std::size_t rect_count(const std::vector<Overlay>& overlays) {
    std::size_t n = 0;
    for (const Overlay& item : overlays) n += std::holds_alternative<OverlayRect>(item);
    return n;
}

// Texts in overlay order, with rectangles skipped.
std::vector<std::string> overlay_texts(const std::vector<Overlay>& overlays) {
    std::vector<std::string> out;
    for (const Overlay& item : overlays) {
        if (const auto* t = std::get_if<OverlayText>(&item)) out.push_back(t->text);
    }
    return out;
}

// With skill off the list is empty, whatever the chart holds.
TEST(Overlay, SkillAndFever) {
    Score s = skill_chart();
    DrawingOptions o = build_options({});
    EXPECT_TRUE(overlays_for(o, s).empty());

    o.skill = true;
    std::vector<Overlay> overlays = overlays_for(o, s);
    EXPECT_EQ(overlays.size(), 9u);  // no music data: rectangles only, no fever
    // The order is fixed: great at index 0, perfect at 1, duration at 2.
    const auto& great = std::get<OverlayRect>(overlays[0]);
    EXPECT_EQ(great.cls, "skill-great");
    const auto& duration = std::get<OverlayRect>(overlays[2]);
    EXPECT_EQ(duration.cls, "skill-duration");
    EXPECT_EQ(duration.from, F(1));
    EXPECT_EQ(duration.to, F(7, 2));  // five seconds at 120 BPM is two and a half bars
    EXPECT_EQ(std::get<OverlayRect>(overlays[1]).cls, "skill-perfect");
    EXPECT_LT(great.from, std::get<OverlayRect>(overlays[1]).from);

    MusicMeta mm;
    mm.fever_end_time = 12.0;
    mm.fever_score = 0.05;
    mm.skill_score_solo = {0.1234, 0.1, 0.3};
    mm.skill_score_multi = {0.1234, 0.2};
    o.music_meta = mm;
    overlays = overlays_for(o, s);
    // The music data adds the fever rectangle at index 0, so 9 rectangles become 10. Ratios are
    // written as percentages with two decimals: 0.05 gives 5.00% and 0.1234 gives 12.34%.
    EXPECT_EQ(rect_count(overlays), 10u);
    EXPECT_EQ(overlay_texts(overlays), (std::vector<std::string>{"multi+5.00%", "+12.34%", "solo+10.00% multi+20.00%"}));
    const auto& fever = std::get<OverlayRect>(overlays[0]);
    EXPECT_EQ(fever.cls, "fever-duration");
    EXPECT_EQ(fever.from, F(4));
    // The fever end of 12 s is bar 6 at 2 s a bar.
    EXPECT_EQ(fever.to, F(6));

    // The overlays reach the rendered SVG, with their classes as the CSS classes of the elements.
    const std::string svg = render_svg(o, s, nullptr).value();
    EXPECT_NE(svg.find("class=\"fever-duration\"/>"), std::string::npos);
    EXPECT_NE(svg.find("class=\"skill-score\">multi+5.00%</text>"), std::string::npos);
}

}  // namespace
}  // namespace qs
