/*
 * Tests score loading from files and from text. open_score first picks the JSON reader for a .json
 * extension in any letter case, and otherwise looks at whether the text, after white space and one
 * byte order mark, starts with { or [. open_json_file and open_sus_file force one reader.
 * read_text_file is checked for returning bytes unchanged, for its size limit, and for failures
 * given as a FailureKind plus a detail text. Each LoadTest case writes its files into a fresh
 * temporary directory that is removed afterwards.
 */
#include "score/load/load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

class LoadTest : public ::testing::Test {
protected:
    // Gives each test its own new directory. On POSIX, mkdtemp creates it from the XXXXXX
    // template. On Windows a random number names it, and create_directory returns false if that
    // name already exists.
    void SetUp() override {
#if defined(_WIN32)
        dir_ = fs::temp_directory_path() / ("qs_load_" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(fs::create_directory(dir_));
#else
        std::string templ = (fs::temp_directory_path() / "qs_load_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
#endif
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Binary mode keeps CR LF and every other byte as written. The stream is flushed and closed
    // when write returns, before the caller opens the path.
    std::string write(const std::string& name, const std::string& content) {
        fs::path p = dir_ / name;
        std::ofstream f(p, std::ios::binary);
        f << content;
        return p.string();
    }
    fs::path dir_;
};

const char SUS_TITLE[] = "#TITLE x\n";

TEST_F(LoadTest, ExtensionDecidesFirst) {
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        const char* title_or_error;
    } cases[] = {
        // A JSON extension in any case reads JSON, whatever the content.
        {"chart.json", SUS_TITLE, false, "expected value at line 1 column 1"},
        {"a.JSON", SUS_TITLE, false, "expected value at line 1 column 1"},
        {"b.Json", "{\"title\":\"j\"}", true, "j"},
        // ".json" alone is a name without extension: content decides.
        {".json", SUS_TITLE, true, "x"},
        {"c.json.sus", SUS_TITLE, true, "x"},
        // Otherwise text that starts (after white space) with { or [ is JSON.
        {"d.sus", " \r\n\t {\"title\":\"k\"}", true, "k"},
        {"noext", "{\"title\":\"m\"}", true, "m"},
        {"e.sus", "[1]", false, "expected a JSON object"},
        {"f.txt", SUS_TITLE, true, "x"},
        {"g.", SUS_TITLE, true, "x"},
    };
    // SCOPED_TRACE attaches the file name to every failure in the loop. A failing case must not be
    // of kind os, so the file was read and the refusal came from its content. e.sus is taken as
    // JSON but refused because its top level is an array.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = qs::open_score(write(c.name, c.content));
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().detail);
        if (c.ok) {
            EXPECT_EQ(r.value().meta.title, c.title_or_error);
        } else {
            EXPECT_NE(r.error().kind, qs::FailureKind::os);
            EXPECT_EQ(r.error().detail, c.title_or_error);
        }
    }
}

// Only the first byte order mark is dropped. After it, the JSON check and the SUS header both see
// the text as if the mark were absent.
TEST_F(LoadTest, OneLeadingByteOrderMarkIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        const char* title_or_error;
    };
    const Case cases[] = {
        // The first line of a SUS file keeps its header.
        {"bom.sus", bom + "#TITLE x\n#ARTIST y\n", true, "x"},
        // JSON text after the mark is known as JSON under any name.
        {"bom2.sus", bom + "{\"title\":\"j\"}", true, "j"},
        {"bom.json", bom + "{\"title\":\"j\"}", true, "j"},
        // Only one mark: a second is the text's first character.
        {"two.json", bom + bom + "{}", false, "expected value at line 1 column 1"},
    };
    for (const Case& c : cases) {
        auto r = qs::open_score(write(c.name, c.text));
        ASSERT_EQ(r.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.value().meta.title, c.title_or_error) << c.name;
        } else {
            EXPECT_EQ(r.error().detail, c.title_or_error) << c.name;
        }
        // Each case is then opened again with the reader named by its extension. open_sus_file
        // accepts any text (see ForcedReaders), so a .sus name succeeds even where open_score does
        // not.
        auto forced = std::string_view(c.name).ends_with(".json") ? qs::open_json_file(write(c.name, c.text))
                                                                   : qs::open_sus_file(write(c.name, c.text));
        ASSERT_EQ(forced.ok(), c.ok || std::string_view(c.name).ends_with(".sus")) << c.name;
        if (c.ok) {
            // load_score_text chooses its reader from the text alone and must find the same title
            // despite the leading mark.
            auto from_text = qs::load_score_text(c.text);
            ASSERT_TRUE(from_text.ok()) << c.name;
            EXPECT_EQ(from_text.value().meta.title, c.title_or_error) << c.name;
        }
    }
}

// The SUS reader accepts JSON text without error but finds no title in it. The JSON reader refuses
// SUS text at its first byte, as a json_syntax failure.
TEST_F(LoadTest, ForcedReaders) {
    std::string json_path = write("forced.json", "{\"title\":\"j\"}");
    std::string sus_path = write("forced.sus", SUS_TITLE);
    auto sus = qs::open_sus_file(json_path);
    ASSERT_TRUE(sus.ok());
    EXPECT_FALSE(sus.value().meta.title.has_value());
    auto json = qs::open_json_file(sus_path);
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error().kind, qs::FailureKind::json_syntax);
    EXPECT_EQ(json.error().detail, "expected value at line 1 column 1");
    json = qs::open_json_file(json_path);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json.value().meta.title, "j");
    sus = qs::open_sus_file(sus_path);
    ASSERT_TRUE(sus.ok());
    EXPECT_EQ(sus.value().meta.title, "x");
}

TEST_F(LoadTest, ReadFailures) {
    const std::string missing = (dir_ / "missing.sus").string();
    const std::string bad_utf8 = write("bad.sus", "#TITLE \xC3\x28\n");
    // The length 7 is given explicitly so the string keeps its embedded NUL. Such a name is
    // reported as not_text, not as an os error.
    const std::string with_nul = std::string("a\0b.sus", 7);
    struct Case {
        std::string path;
        qs::FailureKind kind;
        std::string text;
    } cases[] = {
        {missing, qs::FailureKind::os, "No such file or directory (os error 2)"},
#if defined(_WIN32)
        {dir_.string(), qs::FailureKind::os, "Permission denied (os error 13)"},  // what the C runtime says
#else
        {dir_.string(), qs::FailureKind::os, "Is a directory (os error 21)"},
#endif
        {bad_utf8, qs::FailureKind::not_text, "stream did not contain valid UTF-8"},
        {with_nul, qs::FailureKind::not_text, "file name contained an unexpected NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // All three openers and read_text_file must give the same kind and detail for each bad
        // path. An os detail is the system message followed by " (os error N)".
        for (auto open : {qs::open_score, qs::open_sus_file, qs::open_json_file}) {
            auto r = open(c.path);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().kind, c.kind);
            EXPECT_EQ(r.error().detail, c.text);
        }
        auto raw = qs::read_text_file(c.path);
        ASSERT_FALSE(raw.ok());
        EXPECT_EQ(raw.error().kind, c.kind);
        EXPECT_EQ(raw.error().detail, c.text);
    }
}

// read_text_file returns the bytes as stored, keeping the byte order mark and CR LF. An empty file
// reads as empty text and loads as a score with no notes.
TEST_F(LoadTest, ReadTextFileKeepsEverything) {
    const std::string content = "\xEF\xBB\xBF#TITLE \xE6\x9B\xB2\r\n\r\nend";
    auto r = qs::read_text_file(write("keep.sus", content));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), content);
    auto empty = qs::read_text_file(write("empty.sus", ""));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), "");
    auto chart = qs::open_score(write("empty2.sus", ""));
    ASSERT_TRUE(chart.ok());
    EXPECT_TRUE(chart.value().notes.empty());
}

// A UTF-8 path through folders named outside ASCII, and a CRLF file, read back whole.
TEST_F(LoadTest, NonAsciiPathAndCrlf) {
    // Folder and file names come from u8 literals, and the path is passed as UTF-8 bytes in a
    // std::string, so the loader must open it as UTF-8 on every platform.
    const fs::path folder = dir_ / fs::path(u8"\u66f2 \u00e9t\u00e9") / fs::path(u8"\u8b5c\u9762");
    ASSERT_TRUE(fs::create_directories(folder));
    const std::string content = "#TITLE \xE6\x9B\xB2\r\n#00002: 04\r\n";
    {
        std::ofstream f(folder / fs::path(u8"\u00e9.sus"), std::ios::binary);
        f << content;
    }
    const std::u8string name = (folder / fs::path(u8"\u00e9.sus")).u8string();
    // Copies the char8_t code units byte for byte into a std::string.
    const std::string path(name.begin(), name.end());
    auto raw = qs::read_text_file(path);
    ASSERT_TRUE(raw.ok()) << raw.error().detail;
    EXPECT_EQ(raw.value(), content);
    auto chart = qs::open_score(path);
    ASSERT_TRUE(chart.ok());
    EXPECT_EQ(chart.value().meta.title, "\xE6\x9B\xB2");
}

TEST_F(LoadTest, ReadTextFileStopsAtItsLimit) {
    const std::string too_large = "File too large: more than 16 bytes (os error 27)";
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {write("at_limit.sus", std::string(16, 'a')), true},
        {write("past_limit.sus", std::string(17, 'a')), false},
#if !defined(_WIN32)
        {"/dev/zero", false},  // a device without end: read to the limit and one byte more
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // With a limit of 16, a 16-byte file reads whole and a 17-byte file fails. The detail
        // states the limit in bytes, while the default MAX_TEXT_FILE_BYTES is shown in MiB.
        auto r = qs::read_text_file(c.path, 16);
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.value().size(), 16u);
        } else {
            EXPECT_EQ(r.error().kind, qs::FailureKind::os);
            EXPECT_EQ(r.error().detail, too_large);
        }
    }
    EXPECT_EQ(qs::too_large_text(qs::MAX_TEXT_FILE_BYTES), "File too large: more than 256 MiB (os error 27)");
}

// The check skips white space, including the multi-byte ideographic space, and one byte order
// mark. A second mark or an incomplete one counts as ordinary text, and empty or all-space text is
// not JSON.
TEST(LooksLikeJson, FirstCharacterAfterWhiteSpace) {
    struct Case {
        const char* text;
        bool json;
    } cases[] = {
        {"", false},        {"   \n\t", false},        {"{", true},
        {"[", true},        {" \r\n {}", true},         {"\xE3\x80\x80[1]", true},  // ideographic space
        {"x{", false},      {"\xEF\xBB\xBF{}", true}, {"#TITLE {", false},
        {"\xEF\xBB\xBF \n[", true}, {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false}, {"\xEF\xBB", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qs::looks_like_json(c.text), c.json) << c.text;
}

// Text whose first character after a newline is { goes to the JSON reader and keeps its syntax
// error. Other text goes to the SUS reader, which accepts unrecognised lines and yields an empty
// score.
TEST(LoadScoreText, PicksReader) {
    auto r = qs::load_score_text("\n{\"title\":\"t\"}");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().meta.title, "t");
    r = qs::load_score_text("{");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, qs::FailureKind::json_syntax);
    EXPECT_EQ(r.error().detail, "EOF while parsing an object at line 1 column 1");
    r = qs::load_score_text(SUS_TITLE);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().meta.title, "x");
    r = qs::load_score_text("not a chart at all");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().notes.empty());
}

// os_error_text formats a system error number as its message followed by " (os error N)".
TEST(OsErrorText, Form) {
    EXPECT_EQ(qs::os_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(qs::os_error_text(21), "Is a directory (os error 21)");
}

}  // namespace
