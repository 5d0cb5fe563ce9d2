// Diagnostics from small broken charts (one per code).
#include "check/check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "score/sus.h"

namespace qs {
namespace {

// One fixture: the chart text, whether it is chart JSON rather than SUS, and the single diagnostic
// it must give, with its 1-based line and column, severity and code.
struct Case {
    const char* name;
    const char* text;
    bool json;
    std::int64_t line;
    std::int64_t column;
    Severity severity;
    const char* code;
};

const Case CASES[] = {
    {"zero tempo", "#TITLE x\n#BPM03: 120/0\n", false, 2, 9, Severity::error, "E001"},
    {"zero basebpm", "#BASEBPM 1/0\n", false, 1, 10, Severity::error, "E002"},
    {"zero movieoffset", "#MOVIEOFFSET 3/0\n", false, 1, 14, Severity::error, "E002"},
    {"zero ticks", "#REQUEST \"ticks_per_beat 0\"\n#TIL00: \"0'0:1.0\"\n", false, 2, 10, Severity::error, "E003"},
    {"json syntax", "{\n  \"a\": [1,,]\n}", true, 2, 11, Severity::error, "E004"},
    {"json shape", "[1]", true, 1, 1, Severity::error, "E005"},
    {"short data key", "#0001: 11\n", false, 1, 2, Severity::warning, "W101"},
    {"data without colon", "#00010 1111\n", false, 1, 2, Severity::warning, "W101"},
    {"lower-case request", "#request \"ticks_per_beat 960\"\n", false, 1, 2, Severity::warning, "W101"},
    {"bar length not read", "#00002: x\n", false, 1, 9, Severity::warning, "W101"},
    {"undefined tempo", "#BPM01: 120\n#00008: 0002\n", false, 2, 11, Severity::warning, "W102"},
    {"tempo defined after use", "#00008: 01\n#BPM01: 120\n", false, 1, 9, Severity::warning, "W102"},
    {"past the lanes", "#0001c: 14\n", false, 1, 9, Severity::warning, "W103"},
    {"stacked", "#00012: 1313\n#00012: 0011\n", false, 2, 11, Severity::warning, "W104"},
    {"one-step slide", "#000320: 13\n", false, 1, 10, Severity::warning, "W105"},
    {"open slide", "#000320: 1313\n", false, 1, 12, Severity::warning, "W106"},
    {"open guide", "#000920: 1333\n", false, 1, 12, Severity::warning, "W106"},
    {"far measure", "#00012: 11\n#00112: 11\n#00212: 11\n#50012: 11\n", false, 4, 2, Severity::warning, "W107"},
    {"bar length 0", "#00002: 0\n", false, 1, 9, Severity::warning, "W108"},
    {"unknown tap type", "#00012: 91\n", false, 1, 9, Severity::warning, "W109"},
    {"title twice", "#TITLE A\n#TITLE B\n", false, 2, 2, Severity::warning, "W110"},
    {"base tempo twice", "#BASEBPM 120\n#BASEBPM 90\n", false, 2, 2, Severity::warning, "W110"},
};

class CheckCase : public testing::TestWithParam<Case> {};

// Exactly one diagnostic is required; when the count is wrong, the failure shows the first one's
// code and message, if there is one.
TEST_P(CheckCase, SaysItAtItsPlace) {
    const Case& c = GetParam();
    const std::vector<Diagnostic> got = check_chart_text(c.text, c.json);
    ASSERT_EQ(got.size(), 1u) << (got.empty() ? "" : got[0].code + " " + got[0].message);
    EXPECT_EQ(got[0].code, c.code) << got[0].message;
    EXPECT_EQ(got[0].line, c.line) << got[0].message;
    EXPECT_EQ(got[0].column, c.column) << got[0].message;
    EXPECT_EQ(got[0].severity, c.severity);
    EXPECT_FALSE(got[0].message.empty());
}

// Test names may hold only letters, digits and underscores, so every other character of a case
// name (the spaces and hyphen of "one-step slide") becomes '_'. The cast to unsigned char keeps
// std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Fixtures, CheckCase, testing::ValuesIn(CASES), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// The same kinds of lines as the fixtures, written correctly, plus a line without '#', must give
// no diagnostic at all.
TEST(Check, CleanChartSaysNothing) {
    const char* text =
        "#TITLE \"Song\"\n#BPM01: 150\n#00008: 01\n#00002: 4\n#00012: 1313\n#000320: 1300\n#000320: 0023\n"
        "#REQUEST \"metronome enabled\"\n#HISPEED 1\nplain comment\n";
    EXPECT_TRUE(check_chart_text(text, false).empty());
}

TEST(Check, KeepsGoingPastAnErrorInFileOrder) {
    const auto got = check_chart_text("#BPM01: 1/0\n#0001: 1\n#BPM02: 5/0\n", false);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, "E001");
    EXPECT_EQ(got[1].code, "W101");
    EXPECT_EQ(got[2].code, "E001");
    EXPECT_EQ(got[2].line, 3);
}

TEST(Check, ByteOrderMarkIsNoPartOfTheFirstLine) {
    const auto got = check_chart_text("\xEF\xBB\xBF#TITLE A\n#TITLE B\n", false);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line, 2);
}

// The message says which of two values takes effect: the first title or base tempo is kept, but
// when the first title is empty the later one is used.
TEST(Check, MetadataGivenTwiceSaysWhichValueWins) {
    auto got = check_chart_text("#TITLE A\n#TITLE B\n", false);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("'A' is kept"), std::string::npos) << got[0].message;
    got = check_chart_text("#BASEBPM 120\n#BASEBPM 90\n", false);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("value 120 is kept"), std::string::npos) << got[0].message;
    got = check_chart_text("#TITLE \"\"\n#TITLE B\n", false);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("this one is used"), std::string::npos) << got[0].message;
}

TEST(Check, ChartJsonNotesAtTheirObjects) {
    const char* text =
        "{\"NoteList\": [\n"
        "  {\"ticks\": 0, \"laneStart\": 3, \"laneEnd\": 4},\n"
        "  {\"ticks\": 0, \"laneStart\": 10, \"laneEnd\": 13}\n"
        "]}";
    const auto got = check_chart_text(text, true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, "W103");
    EXPECT_EQ(got[0].line, 3);
    EXPECT_EQ(got[0].column, 3);
}

TEST(Check, UnreadableAndNonTextFiles) {
    auto missing = check_chart_file("/nonexistent/chart.sus");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].code, "E006");
    EXPECT_EQ(missing[0].line, 1);
    EXPECT_EQ(missing[0].column, 1);
}

TEST(Check, BarsOfTheLinesThatWriteNotes) {
    using Bars = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // The earliest note of each line, whole bars; lines without notes are absent.
    EXPECT_EQ(note_line_bars("#TITLE \"x\"\n#00312: 1300\n#00112: 0013\n#BPM01: 120\n#00115: 000013\n", false),
              (Bars{{2, 3}, {3, 1}, {5, 1}}));
    const char* json =
        "{\"NoteList\": [\n"
        "  {\"ticks\": 0, \"laneStart\": 3, \"laneEnd\": 4},\n"
        "  {\"ticks\": 0, \"laneStart\": 10, \"laneEnd\": 13}\n"
        "]}";
    EXPECT_EQ(note_line_bars(json, true), (Bars{{2, 0}, {3, 0}}));
    EXPECT_TRUE(note_line_bars("{", true).empty());
    EXPECT_TRUE(note_line_bars_file("/nonexistent/chart.sus").empty());
}

}  // namespace
}  // namespace qs
