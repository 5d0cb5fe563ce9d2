// The metadata field table, its setter and the overlay.
#include "score/meta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/check.h"

namespace qs {
namespace {

// The fifteen fields in key order, numbers as text.
std::vector<std::optional<std::string>> fields(const Meta& m) {
    // Text fields fill indices 0 to 12 in table order. The loop below appends the two number
    // fields as 13 and 14, which is why the key test expects plain text only below 13.
    std::vector<std::optional<std::string>> out = {m.title, m.subtitle, m.artist, m.genre, m.designer,
                                                   m.difficulty, m.playlevel, m.songid, m.wave, m.waveoffset,
                                                   m.jacket, m.background, m.movie};
    // std::to_string prints a double with six decimals, so 7 becomes "7.000000". An absent number
    // stays nullopt rather than turning into text.
    for (auto v : {m.movieoffset, m.basebpm}) out.push_back(v ? std::optional(std::to_string(*v)) : std::nullopt);
    return out;
}

TEST(MergeMeta, PreferredWinsOnlyWhenFilled) {
    struct Case {
        std::optional<std::string> preferred, fallback, expected;
    } cases[] = {
        {"", "A", "A"},
        {"B", "A", "B"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "", ""},
        {"", std::nullopt, std::nullopt},  // an empty preferred value does not survive
    };
    for (const auto& c : cases) {
        Meta p, f;
        p.title = c.preferred;
        f.title = c.fallback;
        // The copying merge and the in-place merge must agree on every case. p and f are rebuilt
        // each pass because merge_meta_into consumes f by move.
        EXPECT_EQ(merge_meta(p, f).title, c.expected);
        merge_meta_into(p, std::move(f));
        EXPECT_EQ(p.title, c.expected);
    }
    Meta p, f;
    // For numbers, 0.0 counts as unfilled, just as an empty string does for text. So basebpm 0.0
    // yields to 150.0 and movieoffset 1.5 beats 2.0. movie, never set in p, comes from f.
    p.basebpm = 0.0;
    p.movieoffset = 1.5;
    f.basebpm = 150.0;
    f.movieoffset = 2.0;
    f.movie = "m";
    Meta m = merge_meta(p, f);
    EXPECT_EQ(m.basebpm, 150.0);
    EXPECT_EQ(m.movieoffset, 1.5);
    EXPECT_EQ(m.movie, "m");
}

TEST(SetMetaField, Keys) {
    Meta m;
    // A number key reads a decimal or a quotient such as 1/3. Text that does not read as a number
    // leaves the previous value, so 150 survives "abc".
    set_meta_field(m, "basebpm", "150");
    EXPECT_EQ(m.basebpm, 150.0);
    set_meta_field(m, "basebpm", "abc");
    EXPECT_EQ(m.basebpm, 150.0);
    set_meta_field(m, "basebpm", "1/3");
    EXPECT_EQ(m.basebpm, 1.0 / 3.0);
    set_meta_field(m, "movieoffset", " -0.5 ");
    EXPECT_EQ(m.movieoffset, -0.5);
    // waveoffset is a text field even though it holds a number, so "0.5" is stored verbatim.
    set_meta_field(m, "waveoffset", "0.5");
    EXPECT_EQ(m.waveoffset, "0.5");
    set_meta_field(m, "title", "");
    EXPECT_EQ(m.title, "");
    set_meta_field(m, "title", "x");
    EXPECT_EQ(m.title, "x");
    // Unknown keys and keys in another case change nothing, because lookup is exact: "TITLE" is
    // not "title".
    Meta before = m;
    set_meta_field(m, "composer", "y");
    set_meta_field(m, "TITLE", "y");
    EXPECT_EQ(fields(m), fields(before));
    // A quotient with a zero divisor raises CheckFailure instead of being stored.
    EXPECT_THROW(set_meta_field(m, "basebpm", "1/0"), CheckFailure);
}

TEST(SetMetaField, EveryKeySetsItsOwnField) {
    // The table must have exactly as many entries as fields() returns, so table index i and slot i
    // name the same field.
    ASSERT_EQ(META_FIELD_COUNT, fields(Meta{}).size());
    for (std::size_t i = 0; i < META_FIELD_COUNT; ++i) {
        const std::string_view key = META_FIELDS[i].name;
        Meta m;
        set_meta_field(m, key, "7");
        auto f = fields(m);
        for (std::size_t j = 0; j < f.size(); ++j) {
            if (j == i) EXPECT_EQ(f[j], i < 13 ? "7" : "7.000000") << key;
            else EXPECT_FALSE(f[j].has_value()) << key << " set field " << j;
        }
    }
}

// The chart JSON places name only keys of the formats' own spelling, and the fields
// the chart JSON reader fills are the six it documents.
TEST(MetaFields, ChartJsonPlaces) {
    std::vector<std::string_view> read;
    for (const MetaField& f : META_FIELDS) {
        const auto& k = f.chart_json;
        // A field counts as a chart JSON field when any of its three place names is non-empty.
        // Only the first character is tested.
        if (k.custom[0] || k.root[0] || k.chart[0]) read.push_back(f.name);
    }
    EXPECT_EQ(read, (std::vector<std::string_view>{"title", "artist", "designer", "difficulty", "playlevel", "songid"}));
    // The table entry's text member points at the matching Meta member. Number fields carry
    // MetaKind::Number instead.
    EXPECT_EQ(find_meta_field("jacket")->text, &Meta::jacket);
    EXPECT_EQ(find_meta_field("basebpm")->kind, MetaKind::Number);
    EXPECT_EQ(find_meta_field("Title"), nullptr);
}

}  // namespace
}  // namespace qs
