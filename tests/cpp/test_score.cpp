// Metadata overlays and event overlays.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/check.h"
#include "score/score.h"

namespace qs {
namespace {

Fraction F(std::int64_t n, std::int64_t d = 1) { return Fraction(n, d); }

// The fifteen fields in key order, numbers as text.
std::vector<std::optional<std::string>> fields(const Meta& m) {
    std::vector<std::optional<std::string>> out = {m.title, m.subtitle, m.artist, m.genre, m.designer,
                                                   m.difficulty, m.playlevel, m.songid, m.wave, m.waveoffset,
                                                   m.jacket, m.background, m.movie};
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
        EXPECT_EQ(merge_meta(p, f).title, c.expected);
        merge_meta_into(p, std::move(f));
        EXPECT_EQ(p.title, c.expected);
    }
    Meta p, f;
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
    set.speed = -1.0;
    set.section = "B";
    set.text = "U";
    EXPECT_EQ(merge_event(base, set), set);
    Event in_place = base;
    merge_event_into(in_place, set);
    EXPECT_EQ(in_place, set);
    EXPECT_EQ(merge_event(Event{}, base), base);
}

TEST(SetMetaField, Keys) {
    Meta m;
    set_meta_field(m, "basebpm", "150");
    EXPECT_EQ(m.basebpm, 150.0);
    set_meta_field(m, "basebpm", "abc");
    EXPECT_EQ(m.basebpm, 150.0);
    set_meta_field(m, "basebpm", "1/3");
    EXPECT_EQ(m.basebpm, 1.0 / 3.0);
    set_meta_field(m, "movieoffset", " -0.5 ");
    EXPECT_EQ(m.movieoffset, -0.5);
    set_meta_field(m, "waveoffset", "0.5");
    EXPECT_EQ(m.waveoffset, "0.5");
    set_meta_field(m, "title", "");
    EXPECT_EQ(m.title, "");
    set_meta_field(m, "title", "x");
    EXPECT_EQ(m.title, "x");
    Meta before = m;
    set_meta_field(m, "composer", "y");
    set_meta_field(m, "TITLE", "y");
    EXPECT_EQ(fields(m), fields(before));
    EXPECT_THROW(set_meta_field(m, "basebpm", "1/0"), CheckFailure);
}

TEST(SetMetaField, EveryKeySetsItsOwnField) {
    for (std::size_t i = 0; i < std::size(META_KEYS); ++i) {
        Meta m;
        set_meta_field(m, META_KEYS[i], "7");
        auto f = fields(m);
        for (std::size_t j = 0; j < f.size(); ++j) {
            if (j == i) EXPECT_EQ(f[j], i < 13 ? "7" : "7.000000") << META_KEYS[i];
            else EXPECT_FALSE(f[j].has_value()) << META_KEYS[i] << " set field " << j;
        }
    }
}

}  // namespace
}  // namespace qs
