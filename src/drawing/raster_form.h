// The picture's note art as symbols, and the form of the picture a rasteriser draws as a
// browser does. That rasteriser
// - does not resolve CSS custom properties (var(--name)),
// - applies a clip-path on a <use> before the use's own x/y offset, and drops a note
//   whose clipped piece reaches far out of its clip,
// - loses a bounding-box gradient drawn in a pattern used more than once,
// - gives every embedded SVG image a canvas the size of the whole page,
// - draws nothing for a <use> of a symbol whose viewport is far larger than the page,
// so the raster form has the custom properties resolved, each use clipped by a rectangle
// written as that rectangle filled with a pattern of the use, the art inlined with its
// gradients in user space, and the stretched note bodies as transforms of the art.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/check.h"
#include "common/failure.h"
#include "drawing/note_art.h"
#include "drawing/options.h"
#include "text/text_buffer.h"

namespace qs {

// Prefix of the id of an art's symbol ("qs-art-notes_0").
inline constexpr std::string_view ART_SYMBOL_ID = "qs-art-";

// The symbol "qs-art-NAME" that draws the art as an <image> of the file would: the file
// as a data URI, or, in the raster form, the art's own elements (NoteArt::inline_body).
void write_art_symbol(TextBuffer& out, const NoteArt& art, bool raster_form);
// The same for the image NAME; an empty symbol (the note shows nothing) when no such
// image is shipped.
void write_art_symbol(TextBuffer& out, std::string_view name, bool raster_form);

// The note symbols (notes-K, notes-K-middle, notes-K-N for every lane count N) of a page
// whose note art is embedded, in the raster form: each piece of a note, clipped by a
// rectangle, as that rectangle filled with a pattern ("qs-fill-" and the clip's id) of
// the piece, the stretched middle as a transform of the art's shapes. Takes the place
// of the plain symbols; the art symbols themselves are written by write_art_symbol.
void write_note_symbols_raster(TextBuffer& out, const DrawingOptions& o);

// The elements of a column (written for its box of `width` x `height`, which clips
// them) that can show in that box: an element whose extent (a line, rectangle, use,
// path or polygon widened by MAX_STROKE; a text within TEXT_REACH of its anchor per
// byte of its content) lies wholly outside the box is left out, anything else is kept
// as written. The rasteriser gives a clipped group a canvas as large as everything in
// it, which for a column reaching a long way past its box cost more than its notes.
// Sound for the style sheets this module writes, whose strokes and column texts are
// far smaller than these reaches; a caller's own sheet may draw anything larger.
// Returns whether everything kept is known to paint nowhere left of the box (a line
// along the edge by its ends, a text turned upright by its height): such a column may
// be drawn without its clip when what surrounds it is painted again after it
// (put_raster_surround), since the columns are drawn left to right.
// `shown`, when given, is the part of the box the document shows (a viewport, in the
// column's units): what lies wholly outside it is left out too.
inline constexpr double MAX_STROKE = 32.0;
inline constexpr double TEXT_REACH = 32.0;
struct ShownPart {
    double left, top, right, bottom;
};
bool put_column_inside(TextBuffer& out, std::string_view column, double width, double height,
                       const ShownPart* shown = nullptr);

// The column boxes (x, y, width, height) of a page `width` wide whose columns end
// above `bottom`: rectangles of class "background" over everything above `bottom` that
// no column box covers, so that what an unclipped column drew past its box is painted
// over as the page's background (opaque in this module's sheets).
struct ColumnBox {
    std::int64_t x, y, width, height;
};
void put_raster_surround(TextBuffer& out, std::span<const ColumnBox> boxes, std::int64_t width, std::int64_t bottom);

// The style sheet and the gradient definitions with every var(--name[, fallback])
// replaced by its value: the custom properties the rules for ":root", "svg" and "*"
// give (the later selector and the later declaration win), and for a gradient also
// those of the rule for "#ID" of its id. A var without a value and without a fallback
// is a FailureKind::unresolved_style failure, as is a property that refers to itself.
struct RasterStyle {
    std::string style_sheet;
    std::string gradients;
};
Result<RasterStyle, Failure> resolve_custom_properties(std::string_view style_sheet, std::string_view gradients);

}  // namespace qs
