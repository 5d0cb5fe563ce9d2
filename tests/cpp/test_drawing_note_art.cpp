// The built-in note art: the table against the shipped files, lookup by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "drawing/note_art.h"

namespace qs {
namespace {

// The shipped note art, found under the source root that QS_SOURCE_DIR gives at build time.
const std::filesystem::path NOTES_DIR = std::filesystem::path(QS_SOURCE_DIR) / "python" / "quorvel_scores_cli" / "notes";

// Binary mode keeps the bytes unchanged, so the table is compared with the exact file contents.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory order is unspecified, so file stems are sorted before being paired by index. The table
// must therefore list its entries in the same sorted name order, with no entry beyond the files.
TEST(NoteArt, TableHoldsEveryShippedFileByteForByte) {
    std::vector<std::string> shipped;
    for (const auto& entry : std::filesystem::directory_iterator(NOTES_DIR))
        if (entry.path().extension() == ".svg") shipped.push_back(entry.path().stem().string());
    std::sort(shipped.begin(), shipped.end());
    ASSERT_EQ(shipped.size(), all_note_art().size());
    for (std::size_t i = 0; i < shipped.size(); ++i) {
        const NoteArt& art = all_note_art()[i];
        EXPECT_EQ(art.name, shipped[i]);
        EXPECT_EQ(art.svg, read_file(NOTES_DIR / (shipped[i] + ".svg"))) << art.name;
        // The root element states the viewBox and aspect the entry gives.
        const std::string_view root = art.svg.substr(0, art.svg.find('>'));
        EXPECT_NE(root.find("viewBox=\"" + std::string(art.view_box) + "\""), std::string_view::npos) << art.name;
        EXPECT_EQ(root.find("preserveAspectRatio=\"") != std::string_view::npos, !art.aspect.empty()) << art.name;
    }
}

// Lookup is exact: an empty name, a prefix, a trailing space or a different case all give nullptr.
TEST(NoteArt, FindsByNameOnly) {
    const NoteArt* bar = find_note_art("notes_4");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->view_box, "0 0 112 56");
    EXPECT_EQ(bar->aspect, "none");
    const NoteArt* arrow = find_note_art("notes_flick_arrow_crtcl_06_diagonal");
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->aspect, "");
    for (const char* missing : {"", "notes_7", "notes_", "notes_0 ", "Notes_0", "notes_long_among_crtcl_"})
        EXPECT_EQ(find_note_art(missing), nullptr) << missing;
    // Each name finds its own table entry by address, so no two entries share a name.
    for (const NoteArt& art : all_note_art()) EXPECT_EQ(find_note_art(art.name), &art);
}

// Ids in the inlined art get the qs-art-<name>- prefix. A copy of the face gradient in user-space
// units, matching the rect it fills, is added ahead of the file's own definitions.
TEST(NoteArt, InlineBodyHasPrefixedIdsAndUserSpaceGradients) {
    const NoteArt& art = *find_note_art("notes_4");
    EXPECT_EQ(art.inline_body,
              "<defs><linearGradient id=\"qs-art-notes_4-face-0\" gradientUnits=\"userSpaceOnUse\" x1=\"6.0\" "
              "y1=\"19.0\" x2=\"6.0\" y2=\"37.0\"><stop offset=\"0\" stop-color=\"#d2ffe0\"/><stop offset=\"0.45\" "
              "stop-color=\"#62e08e\"/><stop offset=\"1\" stop-color=\"#1c9e55\"/></linearGradient></defs>"
              "<defs><linearGradient id=\"qs-art-notes_4-face\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop "
              "offset=\"0\" stop-color=\"#d2ffe0\"/><stop offset=\"0.45\" stop-color=\"#62e08e\"/><stop offset=\"1\" "
              "stop-color=\"#1c9e55\"/></linearGradient></defs>\n"
              "  <rect x=\"3\" y=\"16\" width=\"106\" height=\"24\" rx=\"10\" fill=\"#0c5a31\"/>\n"
              "  <rect x=\"6\" y=\"19\" width=\"100\" height=\"18\" rx=\"7\" fill=\"url(#qs-art-notes_4-face-0)\"/>\n"
              "  <rect x=\"14\" y=\"22\" width=\"84\" height=\"4\" rx=\"2\" fill=\"#ffffff\" fill-opacity=\"0.6\"/>\n"
              "  <line x1=\"10\" y1=\"33\" x2=\"102\" y2=\"33\" stroke=\"#ffffff\" stroke-opacity=\"0.8\" "
              "stroke-width=\"2\" stroke-dasharray=\"6 4\"/>");
    // For every art, the shapes are the tail of the body and hold no definitions. No unprefixed
    // face id or reference is left.
    for (const NoteArt& a : all_note_art()) {
        EXPECT_TRUE(a.inline_body.ends_with(a.inline_shapes)) << a.name;
        EXPECT_EQ(a.inline_shapes.find("<defs>"), std::string_view::npos) << a.name;
        EXPECT_EQ(a.inline_body.find("id=\"face"), std::string_view::npos) << a.name;
        EXPECT_EQ(a.inline_body.find("url(#face"), std::string_view::npos) << a.name;
    }
}

}  // namespace
}  // namespace qs
