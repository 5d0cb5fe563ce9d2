/*
 * Checks how MusicScoreEventDataList entries become Score events and how the metadata fields
 * choose among their sources. Entries at one tick merge into a single event. The metadata tests
 * show which of the root, a userCustomMusicScoreInfoJson text or object, and the chart object wins
 * for each field.
 */
#include "score_json/events.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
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

TEST(ChartJson, EventsMergeAtOnePosition) {
    std::string events =
        "{\"eventType\":0,\"ticks\":0,\"changeValue\":120},"
        "{\"eventType\":0,\"ticks\":0,\"changeValue\":150},"
        "{\"eventType\":1,\"ticks\":960,\"changeValue\":\"0.5\"},"
        "{\"eventType\":\"0\",\"ticks\":960,\"changeValue\":90.5},"
        "{\"eventType\":2,\"ticks\":1920,\"changeValue\":1},"
        "{\"ticks\":1920,\"changeValue\":1},"
        "7,"
        "{\"eventType\":\"1\",\"ticks\":2880},"
        "{\"eventType\":0,\"ticks\":3840,\"changeValue\":null}";
    // At 1920 ticks a bar: eventType 2, the entry without eventType and the non-object 7 are all
    // dropped, leaving nothing at tick 1920. A speed with no changeValue becomes 1 at bar 3/2, and
    // a tempo with a null value becomes 120 at bar 2.
    Score s = read_ok(chart({}, events));
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_EQ(s.events[0].bar, Fraction(0, 1));
    EXPECT_EQ(s.events[0].bpm, Fraction(150, 1));
    EXPECT_FALSE(s.events[0].speed.has_value());
    EXPECT_EQ(s.events[1].bar, Fraction(1, 2));
    // 90.5 is kept exactly as the fraction 181/2.
    EXPECT_EQ(s.events[1].bpm, Fraction(181, 2));
    EXPECT_EQ(s.events[1].speed, 0.5);
    EXPECT_EQ(s.events[2].bar, Fraction(3, 2));
    EXPECT_EQ(s.events[2].speed, 1.0);
    EXPECT_EQ(s.events[3].bpm, Fraction(120, 1));
    for (const auto& e : s.events) {
        EXPECT_FALSE(e.section.has_value());
        EXPECT_FALSE(e.text.has_value());
        EXPECT_FALSE(e.sentence_length.has_value());
    }
}

// The members kept from the root and the chart object for the metadata come from the
// Meta table, each once.
TEST(ChartJson, MetadataMembersKept) {
    using qs::chart_json::META_SOURCE_COUNT;
    using qs::chart_json::META_SOURCE_KEYS;
    // Only the first META_SOURCE_COUNT entries of keys are compared, in table order.
    std::vector<std::string_view> keys(META_SOURCE_KEYS.keys.begin(), META_SOURCE_KEYS.keys.begin() + META_SOURCE_COUNT);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"title", "artist", "author", "designer", "musicDifficultyType",
                                                   "playLevel", "songId", "musicId", "MusicId"}));
}

TEST(ChartJson, MetadataSources) {
    std::string doc =
        "{\"title\":26.0,\"artist\":true,\"author\":5,\"designer\":\"d\","
        "\"userCustomMusicScoreInfoJson\":\"{\\\"title\\\":\\\"Custom\\\",\\\"artist\\\":null}\","
        "\"musicDifficultyType\":\"append\",\"MusicId\":42,"
        "\"chart\":{\"songId\":\"x\",\"playLevel\":31,\"title\":\"inner\"}}";
    Score s = read_ok(doc);
    // The custom text overrides the root title. Its null artist does not override, so the root's
    // true becomes "true".
    EXPECT_EQ(s.meta.title, "Custom");
    EXPECT_EQ(s.meta.artist, "true");
    // author fills designer ahead of designer itself, so 5 beats "d".
    EXPECT_EQ(s.meta.designer, "5");
    EXPECT_EQ(s.meta.difficulty, "append");
    EXPECT_EQ(s.meta.playlevel, "31");
    // The root MusicId is used rather than the chart's songId "x".
    EXPECT_EQ(s.meta.songid, "42");
    EXPECT_FALSE(s.meta.subtitle.has_value());
    EXPECT_FALSE(s.meta.basebpm.has_value());

    // Custom object form; unparsable custom text is ignored; chart object as last source.
    s = read_ok("{\"userCustomMusicScoreInfoJson\":{\"author\":\"me\"},\"designer\":\"d\","
                "\"chart\":{\"title\":\"inner\",\"musicId\":-3}}");
    EXPECT_EQ(s.meta.designer, "me");
    EXPECT_EQ(s.meta.title, "inner");
    EXPECT_EQ(s.meta.songid, "-3");
    // Unparsable custom text is skipped, and 2.5e-7 keeps its written form.
    s = read_ok("{\"userCustomMusicScoreInfoJson\":\"{bad\",\"title\":2.5e-7,\"designer\":\"d\"}");
    EXPECT_EQ(s.meta.title, "2.5e-7");
    EXPECT_EQ(s.meta.designer, "d");
    s = read_ok("{\"userCustomMusicScoreInfoJson\":\"[1]\",\"title\":[1],\"chart\":{\"title\":\"\"}}");
    // The non-object custom text and the array title are skipped, so the chart's empty title is
    // kept as an empty string rather than left unset.
    EXPECT_EQ(s.meta.title, "");
}

}  // namespace
