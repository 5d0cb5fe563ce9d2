// The characters of a picture's free texts: every metadata text field, the events, the
// lyric, the generator and the fixed ASCII, each once and in order.
#include <gtest/gtest.h>

#include <string>

#include "drawing/texts.h"
#include "lyric/lyric.h"
#include "score/meta.h"
#include "text/unicode.h"

namespace qs {
namespace {

std::u32string printable_ascii() {
    std::u32string out;
    for (char32_t c = 0x20; c < 0x7F; ++c) out.push_back(c);
    return out;
}

bool has(const std::u32string& points, char32_t c) { return points.find(c) != std::u32string::npos; }

TEST(PictureTexts, AChartWithoutTextsNeedsThePrintableAsciiAlone) {
    EXPECT_EQ(picture_code_points(Score{}, nullptr, ""), printable_ascii());
}

TEST(PictureTexts, EveryMetadataTextFieldCounts) {
    // One character of its own per field, from the CJK block: a field left out is missed.
    char32_t mark = U'\u4E00';
    for (const MetaField& field : META_FIELDS) {
        if (field.kind != MetaKind::Text) continue;
        Score s;
        std::string text = "a";
        text::append_utf8(text, mark);
        s.meta.*field.text = text;
        const std::u32string points = picture_code_points(s, nullptr, "");
        EXPECT_TRUE(has(points, mark)) << field.name;
        EXPECT_EQ(points.size(), printable_ascii().size() + 1) << field.name;
        ++mark;
    }
}

TEST(PictureTexts, EventsLyricGeneratorAndTheUpperCasedDifficulty) {
    Score s;
    s.meta.difficulty = "\xC3\xA9xpert";  // "éxpert": the header writes "ÉXPERT"
    Event section;
    section.section = "\xE3\x81\x82";  // あ
    Event label;
    label.text = "\xED\x95\x9C\x09";  // 한 and a tab, which draws nothing
    s.events = {section, label};
    const Lyric lyric = read_lyrics("1: \xE6\xAD\x8C/\xE6\xAD\x8C\n");  // 歌/歌
    const std::u32string points = picture_code_points(s, &lyric, "\xD0\x96");  // Ж
    for (const char32_t c : {U'\u00E9', U'\u00C9', U'\u3042', U'\uD55C', U'\u6B4C', U'\u0416'})
        EXPECT_TRUE(has(points, c)) << static_cast<unsigned>(c);
    EXPECT_FALSE(has(points, U'\t'));
    EXPECT_EQ(points.size(), printable_ascii().size() + 6);
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1], points[i]);
    // Without the lyric its words are not needed.
    EXPECT_FALSE(has(picture_code_points(s, nullptr, ""), U'\u6B4C'));
}

}  // namespace
}  // namespace qs
