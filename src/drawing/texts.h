// The characters a picture's free texts can hold, so that the command can embed just the
// glyphs a page needs and tell which ones no font it has covers.
#pragma once

#include <string>
#include <string_view>

#include "lyric/lyric.h"
#include "score/score.h"

namespace qs {

// The distinct code points, in increasing order, of every text a picture of `score` may
// write: each text field of the metadata (every row of META_FIELDS, the header's upper-cased
// difficulty too), each event's section and text, the lyric's words (when given), the
// generator, and the printable ASCII of the fixed texts and numbers. Control characters
// are left out: they draw nothing.
std::u32string picture_code_points(const Score& score, const Lyric* lyric, std::string_view generator);

}  // namespace qs
