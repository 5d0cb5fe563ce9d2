// The shipped note art, built into the core so a picture can embed it: one entry per
// image name the renderer refers to (notes_0 .. notes_6, the trace marks, the relay
// markers, the flick arrows). The table (note_art.cpp) is written by
// tools/gen_note_art.py together with the image files the command ships, from the same
// shapes.
#pragma once

#include <span>
#include <string_view>

namespace qs {

// A rectangle of an art, as written (its corners' radius `rx` on both axes), and the
// rest of its attributes as the inlined art has them (its fill in user space).
struct ArtRect {
    double x, y, width, height, rx;
    std::string_view paint;
};

struct NoteArt {
    std::string_view name;  // "notes_0", "notes_flick_arrow_crtcl_03_diagonal", ...
    std::string_view svg;   // the image file exactly as shipped (notes/NAME.svg)
    std::string_view view_box;  // its viewBox ("0 0 112 56" when it has none)
    std::string_view aspect;    // its preserveAspectRatio, or empty
    // Its elements as the raster form's symbol holds them: ids prefixed
    // "qs-art-NAME-" (url(#..) and href="#.." likewise), each gradient-filled shape
    // filled with a copy of the gradient in user space over the shape's box
    // ("qs-art-NAME-face-K", in a <defs> first), the art's own <defs> kept once.
    std::string_view inline_body;
    // The shapes of inline_body alone, without any <defs>: what a transformed copy of
    // the art draws (the definitions stay in the art's symbol).
    std::string_view inline_shapes;
    // Whether all it paints (strokes included) lies within its viewBox.
    bool inside = false;
    // Its shapes when every one is a rectangle without a stroke, in order; else empty.
    std::span<const ArtRect> rects;
};

// The entry of the image NAME; nullptr when no such image is shipped.
const NoteArt* find_note_art(std::string_view name);

// Every entry, in name order.
std::span<const NoteArt> all_note_art();

}  // namespace qs
