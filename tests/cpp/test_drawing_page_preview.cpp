// What the preview learns of a page: the map, the notes' times and the bars' digests.
#include <gtest/gtest.h>

#include <vector>

#include "drawing/page_preview.h"
#include "drawing_charts.h"

namespace qs {
namespace {

using namespace qs::testing;

std::vector<bool> changed(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
    std::vector<bool> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] != b[i]);
    return out;
}

TEST(PagePreview, MapNotesAndDigests) {
    const Score s = chart({tap(F(0), 2), tap(F(1, 2), 4), tap(F(9, 2), 6)}, {tempo(F(0), 120)});
    const PagePreview p = page_preview(build_options({}), PictureExtras{}, s, nullptr);
    EXPECT_EQ(p.map.bar_seconds.size(), 6u);
    EXPECT_EQ(p.note_seconds, (std::vector<double>{0.0, 1.0, 9.0}));
    EXPECT_EQ(p.digests.size(), 5u);
    EXPECT_EQ(p.digests, bar_digests(build_options({}), s, nullptr));  // the same every time
}

// The map is of the page the picture is: grown for the header's facts, the legend and
// the density curve, its columns where the picture draws them.
TEST(PagePreview, MapOfThePictureWithItsExtras) {
    const Score s = chart({tap(F(0), 2), tap(F(1, 2), 4), tap(F(9, 2), 6)}, {tempo(F(0), 120)});
    PictureExtras extras;
    extras.theme = Theme::light;
    extras.header_facts = extras.legend = extras.density = true;
    PageFacts facts;
    picture(s, extras, build_options({}), &facts);
    const PagePreview p = page_preview(build_options({}), extras, s, nullptr);
    EXPECT_EQ(p.map.width, facts.width);
    EXPECT_EQ(p.map.height, facts.height);
    EXPECT_GT(p.map.height, page_preview(build_options({}), PictureExtras{}, s, nullptr).map.height);
    ASSERT_EQ(p.map.segments.size(), facts.columns.size());
    for (std::size_t i = 0; i < facts.columns.size(); ++i) EXPECT_EQ(p.map.segments[i].left, facts.columns[i].first);
}

TEST(PagePreview, ANoteChangesItsBarAndTheBarsBesideIt) {
    const DrawingOptions o = build_options({});
    const std::vector<Note> notes = {tap(F(0), 2), tap(F(9, 2), 6), tap(F(15, 2), 6)};
    std::vector<Note> more = notes;
    more.push_back(tap(F(7, 2), 8));  // mid-bar 3
    const auto before = bar_digests(o, chart(notes), nullptr);
    const auto after = bar_digests(o, chart(more), nullptr);
    // A column draws the notes of the bars on either side too (their glyphs reach over
    // its edges).
    EXPECT_EQ(changed(before, after), (std::vector<bool>{false, false, true, true, true, false, false, false}));
}

}  // namespace
}  // namespace qs
