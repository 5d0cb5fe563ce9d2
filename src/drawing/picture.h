// What a picture adds to the drawn chart: the note art embedded once, a theme, the
// jacket and fonts as data, the title sized to the page, the form a rasteriser draws as
// a browser does, and a part of the page. An empty record gives the plain document,
// byte for byte what render_svg_to writes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/failure.h"
#include "drawing/options.h"
#include "drawing/render.h"
#include "lyric/lyric.h"
#include "score/score.h"

namespace qs {

enum class Theme { plain, light, dark };

// A file embedded as data: its media type ("image/png", "font/ttf", ...) and its bytes.
struct EmbeddedFile {
    std::string media_type;
    std::string bytes;
};

// A part of the page in page units: the document shows only it, at its size.
struct Viewport {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

struct PictureExtras {
    // The shipped note art, one symbol per image the page uses, instead of references
    // to `note_host`; the host and asset extension of the options are then unused.
    bool embed_note_art = false;
    Theme theme = Theme::plain;
    // Title and subtitle sized to the room the page gives them.
    bool fit_title = false;
    // In place of the jacket the chart names.
    std::optional<EmbeddedFile> jacket;
    // Put first for every text of the picture.
    std::vector<EmbeddedFile> fonts;
    // The same picture in the form a rasteriser draws as a browser does (no custom
    // properties, no clipped uses of far-reaching symbols, the art inlined); implies
    // the embedded note art.
    bool raster_form = false;
    std::optional<Viewport> viewport;
};

// What the caller learns of the page it was given.
struct PageFacts {
    double width = 0.0;
    double height = 0.0;
    // Each column's left edge and width on the page, left to right.
    std::vector<std::pair<double, double>> columns;
};

// render_svg_to with the extras; `facts` (when given) is filled before the first part
// reaches the sink.
Result<bool, Failure> render_picture_to(DrawingOptions& options, const PictureExtras& extras, const Score& score,
                                        const Lyric* lyric, const SvgSink& sink, PageFacts* facts = nullptr);

}  // namespace qs
