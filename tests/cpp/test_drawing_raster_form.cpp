// The art symbols, the note symbols in the form a rasteriser draws as a browser does,
// and the custom properties resolved.
#include <gtest/gtest.h>

#include <string>

#include "drawing/raster_form.h"
#include "drawing/text_forms.h"
#include "text/base64.h"

namespace qs {
namespace {

std::string art_symbol(const char* name, bool raster_form) {
    TextBuffer out;
    write_art_symbol(out, *find_note_art(name), raster_form);
    return std::string(out.view());
}

std::string base64(std::string_view bytes) {
    std::string s;
    text::append_base64(s, bytes);
    return s;
}

TEST(ArtSymbol, ImageOfTheFileAsDataUriOverTheViewBox) {
    const NoteArt& bar = *find_note_art("notes_4");
    EXPECT_EQ(art_symbol("notes_4", false),
              "<symbol id=\"qs-art-notes_4\" viewBox=\"0 0 112 56\" preserveAspectRatio=\"none\"><image "
              "href=\"data:image/svg+xml;base64," + base64(bar.svg) +
              "\" x=\"0\" y=\"0\" width=\"112\" height=\"56\" preserveAspectRatio=\"none\"/></symbol>");
    // No aspect attribute where the file has none; a viewBox with fractions.
    const NoteArt& arrow = *find_note_art("notes_flick_arrow_03_diagonal");
    EXPECT_EQ(art_symbol("notes_flick_arrow_03_diagonal", false),
              "<symbol id=\"qs-art-notes_flick_arrow_03_diagonal\" viewBox=\"0 0 161.6 161.5\"><image "
              "href=\"data:image/svg+xml;base64," + base64(arrow.svg) +
              "\" x=\"0\" y=\"0\" width=\"161.6\" height=\"161.5\"/></symbol>");
}

TEST(ArtSymbol, ByNameEmptyWhenNotShipped) {
    for (bool raster_form : {false, true}) {
        TextBuffer out;
        write_art_symbol(out, "notes_9", raster_form);
        EXPECT_EQ(out.view(), "<symbol id=\"qs-art-notes_9\"/>");
        out.clear();
        write_art_symbol(out, "notes_4", raster_form);
        EXPECT_EQ(out.view(), art_symbol("notes_4", raster_form));
    }
}

TEST(ArtSymbol, RasterFormHoldsTheInlinedElements) {
    for (const NoteArt& art : all_note_art()) {
        const std::string aspect = art.aspect.empty() ? "" : " preserveAspectRatio=\"" + std::string(art.aspect) + "\"";
        // Every shipped art paints within its viewBox, so its symbol need clip nothing.
        EXPECT_TRUE(art.inside) << art.name;
        EXPECT_EQ(art_symbol(std::string(art.name).c_str(), true),
                  "<symbol id=\"qs-art-" + std::string(art.name) + "\" viewBox=\"" + std::string(art.view_box) + "\"" +
                      aspect + " overflow=\"visible\">" + std::string(art.inline_body) + "</symbol>");
    }
}

std::string note_symbols(std::int32_t lane_width, std::int32_t note_size, std::int32_t lane_count) {
    DrawingOptions o;
    o.lane_width = lane_width;
    o.note_size = note_size;
    o.lane_count = lane_count;
    TextBuffer out;
    write_note_symbols_raster(out, o);
    return std::string(out.view());
}

TEST(NoteSymbolsRaster, ClippedPiecesAsFilledRectanglesAndTheMiddleAsTransformedArt) {
    const std::string all = note_symbols(16, 16, 1);
    // An art of plain rectangles: each rectangle drawn whole, stretched between its ends
    // (the outer one from 0.16 to 27.53 of the note's 32, as the pieces would draw it).
    EXPECT_NE(all.find("<symbol id=\"notes-0-1\" viewBox=\"0 0 32 16\" overflow=\"visible\"><g "
                       "transform=\"translate(4.428571428571429 0) scale(0.2857142857142857) translate(-3 -3) "
                       "scale(1.0535714285714286 1.1071428571428572)\"><rect x=\"3.0\" y=\"8.0\" "
                       "width=\"76.57627118644068\" height=\"40.0\" rx=\"14.0\" fill=\"#7a4d00\"/><rect x=\"6.0\" "
                       "y=\"11.0\" width=\"70.57627118644068\" height=\"34.0\" rx=\"11.0\" "
                       "fill=\"url(#qs-art-notes_0-face-0)\"/><rect x=\"14.0\" y=\"14.0\" width=\"54.57627118644068\" "
                       "height=\"6.0\" rx=\"2.0\" fill=\"#ffffff\" fill-opacity=\"0.6\"/></g></symbol>"),
              std::string::npos);
    // An art with a dashed line: the pieces as pattern-filled rectangles.
    const std::size_t at = all.find("<symbol id=\"notes-4-1\"");
    ASSERT_NE(at, std::string::npos);
    const std::string one = all.substr(at, all.find("</symbol>", at) + 9 - at);
    EXPECT_EQ(one,
              "<symbol id=\"notes-4-1\" viewBox=\"0 0 32 16\" overflow=\"visible\">"
              "<clipPath id=\"notes-4-1-left\"><rect x=\"0\" y=\"0\" width=\"9.142857142857142\" height=\"16\"/></clipPath>"
              "<clipPath id=\"notes-4-1-middle\"><rect x=\"0\" y=\"0\" width=\"4.857142857142858\" height=\"16\"/></clipPath>"
              "<clipPath id=\"notes-4-1-right\"><rect x=\"22.857142857142854\" y=\"0\" width=\"9.142857142857142\" "
              "height=\"16\"/></clipPath>"
              "<pattern id=\"qs-fill-notes-4-1-left\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" "
              "width=\"9.142857142857142\" height=\"16\" viewBox=\"0 0 9.142857142857142 16\">"
              "<use href=\"#notes-4\" x=\"0\" y=\"0\" width=\"32\" height=\"16\"/></pattern>"
              "<g transform=\"translate(4.428571428571429 0)\"><rect x=\"0\" y=\"0\" width=\"9.142857142857142\" "
              "height=\"16\" fill=\"url(#qs-fill-notes-4-1-left)\"/></g>"
              "<pattern id=\"qs-fill-notes-4-1-middle\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" "
              "width=\"4.857142857142858\" height=\"16\" viewBox=\"0 0 4.857142857142858 16\">"
              "<g transform=\"scale(0.2857142857142857)\"><g transform=\"translate(-37200 -3) "
              "scale(1264.2857142857142 1.1071428571428572) translate(-0.0 -0.0)\">" +
                  std::string(find_note_art("notes_4")->inline_shapes) +
                  "</g></g></pattern>"
                  "<g transform=\"translate(13.571428571428571 0)\"><rect x=\"0\" y=\"0\" width=\"4.857142857142858\" "
                  "height=\"16\" fill=\"url(#qs-fill-notes-4-1-middle)\"/></g>"
                  "<pattern id=\"qs-fill-notes-4-1-right\" patternUnits=\"userSpaceOnUse\" x=\"22.857142857142854\" "
                  "y=\"0\" width=\"9.142857142857142\" height=\"16\" viewBox=\"22.857142857142854 0 9.142857142857142 "
                  "16\"><use href=\"#notes-4\" x=\"0\" y=\"0\" width=\"32\" height=\"16\"/></pattern>"
                  "<g transform=\"translate(-4.428571428571427 0)\"><rect x=\"22.857142857142854\" y=\"0\" "
                  "width=\"9.142857142857142\" height=\"16\" fill=\"url(#qs-fill-notes-4-1-right)\"/></g></symbol>");
    // The whole note is the art's shapes placed as its use would (drawn only in the
    // patterns, so clipping nothing); the middle symbol refers to the art and stays defined.
    EXPECT_TRUE(all.starts_with("<symbol id=\"notes-0\" viewBox=\"0 0 112 56\" overflow=\"visible\"><g "
                                "transform=\"translate(-3 -3) scale(1.0535714285714286 1.1071428571428572) "
                                "translate(-0.0 -0.0)\">" +
                                std::string(find_note_art("notes_0")->inline_shapes) +
                                "</g></symbol><symbol id=\"notes-0-middle\" "
                                "viewBox=\"0 0 134400 56\"><use href=\"#qs-art-notes_0\" x=\"-37200\" y=\"-3\" "
                                "width=\"141600\" height=\"62\"/></symbol><symbol id=\"notes-0-1\""))
        << all.substr(0, 400);
}

TEST(NoteSymbolsRaster, NoClippedUseAndNoUseOfAStretchedSymbolForAnyLayout) {
    struct Case {
        std::int32_t lane_width, note_size, lane_count;
        const char* scale;  // of the middle's art: note_size / 56
        bool inside;        // the ends no wider than a lane (and two): the symbol clips nothing
    } cases[] = {{16, 16, 12, "0.2857142857142857", true}, {20, 56, 3, "1.0", false},
                 {7, 1, 2, "0.017857142857142856", true}, {16, 0, 1, "0.0", true}};
    for (const auto& c : cases) {
        const std::string all = note_symbols(c.lane_width, c.note_size, c.lane_count);
        EXPECT_EQ(all.find("\" overflow=\"visible\"><clipPath") != std::string::npos, c.inside) << c.scale;
        EXPECT_EQ(all.find("clip-path="), std::string::npos);
        EXPECT_EQ(all.find("<use href=\"#notes-0-middle\""), std::string::npos);
        std::size_t patterns = 0;
        for (std::size_t at = all.find("<pattern "); at != std::string::npos; at = all.find("<pattern ", at + 1))
            ++patterns;
        // The three arts with a dashed line are drawn as pieces; the four of plain
        // rectangles too where the ends are wider than a lane or the note has no height.
        const std::size_t pieced = c.inside && c.note_size > 0 ? 3u : 7u;
        EXPECT_EQ(patterns, pieced * 3u * static_cast<std::size_t>(c.lane_count)) << c.scale;
        EXPECT_NE(all.find(std::string("<g transform=\"scale(") + c.scale + ")\">"), std::string::npos) << c.scale;
    }
    EXPECT_EQ(note_symbols(16, 16, 0).find("<pattern"), std::string::npos);
}

struct Inside {
    std::string text;
    bool left_clear;
};
Inside inside(std::string_view column) {
    TextBuffer out;
    const bool clear = put_column_inside(out, column, 272, 2000);
    return {std::string(out.view()), clear};
}

TEST(ColumnInside, WhatLiesOutsideIsLeftOutAndWhatMayReachLeftClippedAlone) {
    enum Fate { dropped, kept, clipped };  // clipped: the column's box as its own viewport
    struct Case {
        const char* element;
        Fate fate;
    } cases[] = {
        {"<line x1=\"40\" y1=\"100\" x2=\"232\" y2=\"100\" class=\"bar-line\"/>", kept},
        {"<line x1=\"0\" y1=\"100\" x2=\"40\" y2=\"100\" class=\"bar-count-flag\"/>", kept},  // no caps
        {"<line x1=\"0\" y1=\"100\" x2=\"0\" y2=\"200\"/>", clipped},  // its stroke reaches left
        {"<line x1=\"0\" y1=\"-18002\" x2=\"40\" y2=\"-18002\" class=\"event-flag\"/>", dropped},
        {"<line x1=\"0\" y1=\"-20\" x2=\"40\" y2=\"-20\" class=\"event-flag\"/>", kept},  // a stroke may reach in
        {"<line x1=\"0\" y1=\"2040\" x2=\"40\" y2=\"2040\"/>", dropped},
        {"<rect x=\"0\" y=\"0\" width=\"272\" height=\"2000\" class=\"background\"/>", kept},
        {"<use href=\"#notes-1-4\" x=\"96\" y=\"-80\" width=\"80\" height=\"28\"/>", dropped},
        {"<use href=\"#notes-1-4\" x=\"96\" y=\"-20\" width=\"80\" height=\"28\"/>", kept},
        {"<use href=\"#notes-1-4\" x=\"500\" y=\"10\" width=\"80\" height=\"28\"/>", dropped},
        {"<use href=\"#notes-1-4\" x=\"-8\" y=\"10\" width=\"80\" height=\"28\"/>", clipped},
        {"<path d=\"M105,-300C105,-300,185,-320,185,-340L167,-340z\" class=\"slide\"/>", dropped},
        {"<path d=\"M105,-300C105,-300,185,-320,185,30L167,-340z\" class=\"slide\"/>", kept},
        {"<path d=\"m105,-300l10,10z\"/>", clipped},  // relative commands: not read
        {"<polygon points=\"0,3000 10,3000 10,3100\"/>", dropped},
        {"<text x=\"13\" y=\"-3087\" transform=\"rotate(-90, 13, -3087)\" class=\"event-text\">#4</text>",
         dropped},
        {"<text x=\"13\" y=\"-60\" transform=\"rotate(-90, 13, -60)\" class=\"event-text\">#4, 3/4</text>",
         clipped},  // within reach of its characters, and near the left edge
        {"<text x=\"200\" y=\"100\" transform=\"rotate(-90, 200, 100)\">#4, 3/4</text>", kept},
        {"<text x=\"36\" y=\"100\" class=\"tick-text\">1/4</text>", clipped},  // may run left
        {"<text x=\"13\" y=\"-3087\" transform=\"rotate(-90, 0, 0)\">#4</text>", clipped},  // turned elsewhere
        {"<g transform=\"translate(0 -9000)\"><rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/></g>", clipped},
        {"<line x1=\"0\" y1=\"-9000\" x2=\"40\" y2=\"-9000\" transform=\"translate(0 9000)\"/>", clipped},
    };
    for (const auto& c : cases) {
        const std::string element = c.element;
        const Inside got = inside(element);
        const std::string expected = c.fate == dropped ? ""
                                     : c.fate == kept  ? element
                                                       : "<svg width=\"272\" height=\"2000\">" + element + "</svg>";
        EXPECT_EQ(got.text, expected) << element;
        EXPECT_TRUE(got.left_clear);
    }
    // The kept ones in their order, with what lies between them; text that is not an
    // element ends the reading and is kept as it is, the column then clipped whole.
    EXPECT_EQ(inside("<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>\n<line x1=\"0\" y1=\"-900\" x2=\"4\" "
                     "y2=\"-900\"/>\n<rect x=\"0\" y=\"5\" width=\"1\" height=\"1\"/>")
                  .text,
              "<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>\n\n<rect x=\"0\" y=\"5\" width=\"1\" height=\"1\"/>");
    // A document of a part of the page leaves out what that part does not show.
    TextBuffer part;
    const ShownPart top_half{0, 0, 272, 1000};
    put_column_inside(part,
                      "<line x1=\"40\" y1=\"500\" x2=\"232\" y2=\"500\"/>"
                      "<line x1=\"40\" y1=\"1500\" x2=\"232\" y2=\"1500\"/>",
                      272, 2000, &top_half);
    EXPECT_EQ(part.view(), "<line x1=\"40\" y1=\"500\" x2=\"232\" y2=\"500\"/>");
    const Inside broken = inside("<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/><rect x=\"0");
    EXPECT_EQ(broken.text, "<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/><rect x=\"0");
    EXPECT_FALSE(broken.left_clear);
}

TEST(RasterSurround, PaintsWhatNoColumnCovers) {
    const ColumnBox boxes[] = {{40, 100, 272, 900}, {312, 0, 272, 1000}, {600, 500, 100, 400}};
    TextBuffer out;
    put_raster_surround(out, boxes, 800, 1040);
    auto rect = [](int x, int y, int w, int h) {
        return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
               "\" height=\"" + std::to_string(h) + "\" class=\"background\"/>";
    };
    EXPECT_EQ(out.view(), rect(0, 0, 40, 1040) + rect(40, 0, 272, 100) + rect(40, 1000, 272, 40) +
                              rect(312, 1000, 272, 40) + rect(584, 0, 16, 1040) + rect(600, 0, 100, 500) +
                              rect(600, 900, 100, 140) + rect(700, 0, 100, 1040));
}

const std::string_view GRADIENTS =
    "<linearGradient id=\"g\" x1=\"0\"><stop stop-color=\"var(--c)\"/></linearGradient>"
    "<radialGradient id=\"h\"><stop stop-color=\"var(--c)\"/></radialGradient>";

TEST(CustomProperties, ResolvedAsTheRulesGiveThem) {
    struct Case {
        const char* style;
        const char* resolved_style;
        const char* g;  // the value --c takes in gradient g
        const char* h;
    } cases[] = {
        // The later of :root, svg, * wins, and the later declaration; a gradient's own
        // rule wins over them.
        {"* { --c: a } svg { --c: b } :root { --c: c; --c: d }", nullptr, "a", "a"},
        {":root { --c: a } #g { --c: b; }", nullptr, "b", "a"},
        // A value that uses another property; a fallback with one level of parentheses.
        {":root { --c: var(--d); --d: rgb(1, 2, 3) } .x { fill: var(--e, f(1) f(2)) }",
         ":root { --c: rgb(1, 2, 3); --d: rgb(1, 2, 3) } .x { fill: f(1) f(2) }", "rgb(1, 2, 3)", "rgb(1, 2, 3)"},
        // Comments, rules inside a block, selector lists, white space around names.
        {"/* :root { --c: x } */ @media print { #h, .y { \xc2\xa0--c : inner\x1c } } :root{--c:outer}", nullptr, "outer",
         "inner"},
        // Not a var the reader takes: left as it is (also when its fallback nests deeper).
        {":root { --c: 1 } .x { a: var(--c b); b: var(--c, f(g(x))); c: var(-c) }", nullptr, "1", "1"},
        {":root { --c: x } .x { a: var( --c ,  ) var(--q,) }", ":root { --c: x } .x { a: x  }", "x", "x"},
    };
    for (const auto& c : cases) {
        auto r = resolve_custom_properties(c.style, GRADIENTS);
        ASSERT_TRUE(r) << c.style << ": " << r.error().detail;
        EXPECT_EQ(r.value().style_sheet, c.resolved_style ? c.resolved_style : c.style);
        EXPECT_EQ(r.value().gradients, "<linearGradient id=\"g\" x1=\"0\"><stop stop-color=\"" + std::string(c.g) +
                                           "\"/></linearGradient><radialGradient id=\"h\"><stop stop-color=\"" +
                                           std::string(c.h) + "\"/></radialGradient>")
            << c.style;
    }
}

TEST(CustomProperties, TheBuiltInStyleSheetGivesEachGradientItsColours) {
    auto r = resolve_custom_properties(DEFAULT_STYLE_SHEET, GRADIENT_DEFINITIONS);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().style_sheet, DEFAULT_STYLE_SHEET);
    EXPECT_EQ(r.value().gradients,
              "<linearGradient id=\"decoration-gradient\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">"
              "<stop offset=\"0\" stop-color=\"#c9fce299\"/><stop offset=\"1\" stop-color=\"#c9fce233\"/>"
              "</linearGradient>"
              "<linearGradient id=\"decoration-critical-gradient\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">"
              "<stop offset=\"0\" stop-color=\"#fcf1c399\"/><stop offset=\"1\" stop-color=\"#fcf1c333\"/>"
              "</linearGradient>");
}

TEST(CustomProperties, AVarWithoutValueFails) {
    const std::pair<const char*, const char*> cases[] = {
        {".x { fill: var( --nowhere ) }", "the style sheet uses var( --nowhere ), which no rule defines"},
        // Only in a gradient, without the rule for its id.
        {"#h { --c: red }", "the style sheet uses var(--c), which no rule defines"},
        {".x { --c: red } :root { --a: var(--c) } .y { fill: var(--a) }",
         "the style sheet uses var(--c), which no rule defines"},
        {":root { --a: var(--b); --b: x var(--a) } .y { fill: var(--a) }",
         "the style sheet's var(--b) leads back to itself"},  // the first var of the text
    };
    for (const auto& [style, detail] : cases) {
        auto r = resolve_custom_properties(style, GRADIENTS);
        ASSERT_FALSE(r) << style;
        EXPECT_EQ(r.error().kind, FailureKind::unresolved_style);
        EXPECT_EQ(r.error().detail, detail);
    }
}

}  // namespace
}  // namespace qs
