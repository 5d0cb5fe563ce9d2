#include "drawing/picture.h"

namespace qs {

// Placeholder until the extras are written: the plain document.
Result<bool, Failure> render_picture_to(DrawingOptions& options, const PictureExtras&, const Score& score,
                                        const Lyric* lyric, const SvgSink& sink, PageFacts*) {
    return render_svg_to(options, score, lyric, sink);
}

}  // namespace qs
