/*
 * Runs qs::read_chart_json end to end. Each test builds chart text, either by hand or with the
 * qs::testing helpers note, chart and read_ok, then checks the resulting Score's notes,
 * active_notes, events and meta, or the failure kind and detail. The shape tests cover non-object
 * roots, the "chart" wrapper, repeated and escaped keys, and JSON syntax errors, whose messages
 * must match the parser's exactly. The shared-chart tests read files under QS_SHARED_DIR and are
 * skipped when those files are absent. They check link invariants on every real chart, and
 * agreement with qs::read_sus on one chart stored in both formats.
 */
#include "score_json/score_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "chart_json_text.h"
#include "score/sus.h"

namespace {

using namespace qs::testing;
using qs::DirectionalNote;
using qs::Fraction;
using qs::NO_INDEX;
using qs::Score;
using qs::SlideStep;
using qs::TapNote;

// ---- document shape ----------------------------------------------------------

TEST(ChartJson, EmptyObjectAndNonObjects) {
    // An empty object is a valid chart with nothing in it, not a failure.
    Score s = read_ok("{}");
    EXPECT_TRUE(s.notes.empty());
    EXPECT_TRUE(s.active_notes.empty());
    EXPECT_TRUE(s.events.empty());
    EXPECT_FALSE(s.meta.title.has_value());
    EXPECT_FALSE(s.meta.songid.has_value());

    // Valid JSON whose root is not an object fails as json_shape with one fixed message, unlike
    // the json_syntax failure below.
    for (const char* text : {"[]", "5", "\"x\"", "null"}) {
        auto r = qs::read_chart_json(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().kind, qs::FailureKind::json_shape);
        EXPECT_EQ(r.error().detail, "expected a JSON object");
    }
    // Syntax errors carry a 1-based position: column 17 is the closing bracket right after the
    // comma.
    auto bad = qs::read_chart_json("{\"NoteList\": [1,]}");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, qs::FailureKind::json_syntax);
    EXPECT_EQ(bad.error().detail, "trailing comma at line 1 column 17");
}

TEST(ChartJson, ChartWrapperAndTicksPerBeat) {
    // "chart" that is not an object: the root is the chart object.
    Score s = read_ok("{\"chart\":5,\"NoteList\":[" + note(1, 960, 0, 0, 0, 1) + "]}");
    // With no ticksPerBeat, tick 960 lands at bar 1/2, so by default a bar spans 1920 ticks.
    ASSERT_EQ(s.active_notes.size(), 1u);
    EXPECT_EQ(qs::bar(s.notes[0]), Fraction(1, 2));

    // Wrapped chart; ticksPerBeat only counts at the top level.
    s = read_ok("{\"chart\":{\"ticksPerBeat\":960,\"NoteList\":[" + note(1, 960, 0, 0, 0, 1) + "]}}");
    // The inner ticksPerBeat is ignored, so tick 960 is still bar 1/2.
    EXPECT_EQ(qs::bar(s.notes.at(0)), Fraction(1, 2));
    s = read_ok("{\"ticksPerBeat\":\"960\",\"chart\":{\"NoteList\":[" + note(1, 960, 0, 0, 0, 1) + "]}}");
    // A top-level numeric string counts: 960 per beat makes a 3840-tick bar, so tick 960 becomes
    // bar 1/4.
    EXPECT_EQ(qs::bar(s.notes.at(0)), Fraction(1, 4));
    // Zero and negative values are not used as given: tick 2 is expected at bar 1/2, which means 4
    // ticks to the bar.
    for (const char* tpb : {"0", "-5"}) {
        s = read_ok(std::string("{\"ticksPerBeat\":") + tpb + ",\"NoteList\":[" + note(1, 2, 0, 0, 0, 1) + "]}");
        EXPECT_EQ(qs::bar(s.notes.at(0)), Fraction(1, 2)) << tpb;
    }
    // Wrong container types count as empty.
    s = read_ok("{\"NoteList\":{},\"MusicScoreEventDataList\":\"x\"}");
    EXPECT_TRUE(s.notes.empty());
    EXPECT_TRUE(s.events.empty());
}

// The chart is read member by member: a repeated key counts as its last occurrence,
// keys match after unescaping, and a broken text fails exactly as the JSON reader does.
TEST(ChartJson, RepeatedAndEscapedKeys) {
    // one holds a single note and two holds two, so each expected count shows which NoteList was
    // read.
    const std::string one = "[" + note(1, 960, 0, 0, 0, 1) + "]";
    const std::string two = "[" + note(1, 0, 0, 0, 0, 1) + "," + note(2, 480, 0, 0, 0, 1) + "]";
    struct Case {
        std::string text;
        std::size_t notes;
    } cases[] = {
        {"{\"NoteList\":" + two + ",\"NoteList\":" + one + "}", 1},
        {"{\"NoteList\":" + two + ",\"NoteList\":5}", 0},
        {"{\"chart\":{\"NoteList\":" + one + "},\"NoteList\":" + two + ",\"chart\":5}", 2},
        {"{\"chart\":5,\"NoteList\":" + two + ",\"chart\":{\"NoteList\":" + one + "}}", 1},
        {"{\"chart\":{\"NoteList\":" + two + "},\"chart\":{}}", 0},
        {"{\"Note\\u004cist\":" + two + "}", 2},
    };
    // A later non-array NoteList still replaces an array, giving 0 notes. A trailing non-object
    // chart falls back to the root's list, giving 2. A later chart object wins over a root
    // NoteList, giving 1. A later empty chart object gives 0.
    for (const auto& c : cases) {
        Score s = read_ok(c.text);
        EXPECT_EQ(s.notes.size(), c.notes) << c.text;
    }
    // An escaped key before a value with escapes of its own.
    Score s = read_ok(chart({note(1, 0, 0, 0, 0, 1, -1, -1, ",\"t\\u0079pe\":\"\\u0079es\"")}));
    // The escaped key is read as type, and its value reads true by the truth rule, so the tap gets
    // note_type 2 instead of the default 1.
    EXPECT_EQ(as<TapNote>(s, 0).note_type, 2);
    // The last "eventType" of an event counts.
    s = read_ok(chart({}, "{\"eventType\":1,\"ticks\":0,\"changeValue\":150,\"eventType\":0}"));
    ASSERT_EQ(s.events.size(), 1u);
    // One event at tempo 150 shows that the trailing eventType 0 applied to the whole object.
    EXPECT_EQ(s.events[0].bpm, Fraction(150, 1));
}

TEST(ChartJson, SyntaxFailuresAreTheJsonReaders) {
    // Builds depth matching brackets; for example, nested(2) is "[[]]".
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // With the root object and the NoteList array around it, nested(126) reaches depth 128 and
    // fails, while nested(125) stays at 127 and is read below.
    const std::string nested_126 = nested(126);
    const std::string nested_127 = nested(127);
    const std::string texts[] = {
        "",
        "[1,]",
        "{\"NoteList\":[]} x",
        "{\"EventArray\":[1 2]}",
        "{\"NoteList\":[{\"IsSingle\":tru}]}",
        "{\"NoteList\":[{\"id\":\"\\x\"}]}",
        "{\"NoteList\":[{\"id\":1,}]}",
        "{\"chart\":{\"title\":\"a\" \"b\"}}",
        "{\"MusicScoreEventDataList\":[{\"changeValue\":[1e999]}]}",
        "{\"NoteList\":[{\"\\ud800\":1}]}",
        "{\"NoteList\":[" + nested_126 + "]}",
        "{\"NoteList\":[{\"x\":" + nested(125) + "}]}",
        "{\"NoteList\":[{\"id\":" + nested(125) + "}]}",
        "{\"NoteList\":[" + nested_127 + "]}",
        "{\"title\":" + nested_127 + "}",
    };
    // parse is checked too, so each case is known to be invalid JSON rather than just a chart the
    // reader rejects.
    for (const auto& text : texts) {
        auto r = qs::read_chart_json(text);
        auto parsed = qs::json::parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().kind, qs::FailureKind::json_syntax) << text;
        EXPECT_EQ(r.error().detail, parsed.error().message()) << text;
    }
    // Nesting up to the limit is read (a non-object note is a note with defaults).
    for (const std::string& text : {"{\"NoteList\":[" + nested(125) + "]}",
                                    "{\"NoteList\":[{\"x\":" + nested(124) + "}]}"})
        EXPECT_EQ(read_ok(text).notes.size(), 1u) << text;
}

// ---- real charts ---------------------------------------------------------------

std::string shared_path(const std::string& rel) { return std::string(QS_SHARED_DIR) + "/" + rel; }

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, which the
// reader rejects as a syntax error.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(ChartJsonShared, RealChartsReadConsistently) {
    const std::string dir = shared_path("charts/json");
    // Without the shared charts the test is skipped rather than failed.
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "shared charts folder not present";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        auto r = qs::read_chart_json(slurp(path.string()));
        ASSERT_TRUE(r.ok()) << r.error().detail;
        const Score& s = r.value();
        // Every real chart must be large (over 900 active notes) and have at least one event.
        EXPECT_GT(s.active_notes.size(), 900u);
        EXPECT_FALSE(s.events.empty());
        // Links are valid, steps chain within a slide, active notes are in bar order.
        const auto n = s.notes.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (const auto* st = std::get_if<SlideStep>(&s.notes[i])) {
                ASSERT_LT(st->head, n);
                EXPECT_TRUE(std::holds_alternative<SlideStep>(s.notes[st->head]));
                if (st->next != NO_INDEX) {
                    ASSERT_LT(st->next, n);
                    EXPECT_EQ(std::get<SlideStep>(s.notes[st->next]).head, st->head);
                    EXPECT_EQ(std::get<SlideStep>(s.notes[st->next]).channel, st->channel);
                }
                if (st->tap != NO_INDEX) {
                    EXPECT_TRUE(std::holds_alternative<TapNote>(s.notes.at(st->tap)));
                }
                if (st->directional != NO_INDEX) {
                    EXPECT_TRUE(std::holds_alternative<DirectionalNote>(s.notes.at(st->directional)));
                }
                EXPECT_GE(st->channel, 0);
                // 36 channels, 0 to 35, matching the count the overlapping-slides test fills
                // before reusing one.
                EXPECT_LT(st->channel, 36);
            } else if (const auto* d = std::get_if<DirectionalNote>(&s.notes[i])) {
                if (d->tap != NO_INDEX) {
                    EXPECT_TRUE(std::holds_alternative<TapNote>(s.notes.at(d->tap)));
                }
            }
        }
        // Bars must not decrease; notes at equal bars may appear in either order.
        for (std::size_t i = 1; i < s.active_notes.size(); ++i)
            EXPECT_LE(qs::bar(s.notes[s.active_notes[i - 1]]), qs::bar(s.notes[s.active_notes[i]]));
    }
}

TEST(ChartJsonShared, SameChartAsSus) {
    // The two files differ in their prefix numbers; the test treats them as one chart in two
    // formats.
    const std::string json_path = shared_path("charts/json/01-empurple-append.json");
    const std::string sus_path = shared_path("charts/sus/18-empurple-append.sus");
    if (!std::filesystem::exists(json_path) || !std::filesystem::exists(sus_path))
        GTEST_SKIP() << "shared charts folder not present";
    auto r = qs::read_chart_json(slurp(json_path));
    ASSERT_TRUE(r.ok()) << r.error().detail;
    const Score& js = r.value();
    // read_sus returns a Score directly, so there is no result to check for failure.
    Score sus = qs::read_sus(slurp(sus_path));
    // 1004 JSON notes; the tempo, the speed events and the bar length agree.
    EXPECT_EQ(js.active_notes.size(), 1004u);
    ASSERT_EQ(js.events.size(), 3u);
    EXPECT_EQ(js.events[0].bpm, Fraction(136, 1));
    EXPECT_EQ(js.events[0].bar_length, Fraction(4, 1));
    // speed is a double compared exactly, so these values must come out as 1 and 10000 with no
    // rounding.
    EXPECT_EQ(js.events[0].speed, 1.0);
    EXPECT_EQ(js.events[1].speed, 10000.0);
    // Both readers see the same slides: equal counts of start and end steps.
    auto count_steps = [](const Score& s, int type) {
        int c = 0;
        for (auto i : s.active_notes)
            if (const auto* st = std::get_if<SlideStep>(&s.notes[i]); st && st->note_type == type) ++c;
        return c;
    };
    EXPECT_EQ(count_steps(js, 1), count_steps(sus, 1));
    EXPECT_EQ(count_steps(js, 2), count_steps(sus, 2));
    // The last note lies in the same bar.
    auto last_bar = [](const Score& s) { return qs::floor(qs::bar(s.notes[s.active_notes.back()])); };
    EXPECT_EQ(last_bar(js), last_bar(sus));
}

}  // namespace
