/*
 * Turns a caller's optional inputs into the renderer's DrawingOptions. Absent fields keep the
 * struct's defaults, and the note host falls back to DEFAULT_NOTE_HOST. The style sheet is always
 * the built-in sheet followed by the caller's rules. Font lists drop blank entries;
 * replace_font_list and add_font_entry share one blank test, so lists built either way hold the
 * same kinds of entries.
 */
#include "drawing/options.h"

#include "drawing/text_forms.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace qs {

const char* const DEFAULT_NOTE_HOST = "https://static.quorvel.example/live/note/custom01";
const char* const DEFAULT_JACKET_URL = "https://static.quorvel.example/live/jacket/default.png";
const char* const ATTRIBUTION_TEXT = "Chart data \xc2\xa9 its authors. ";

namespace {

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

// Trimmed, leading dots dropped, ASCII letters lower-cased.
std::string normalise_extension(std::string_view given) {
    // Trimming comes before the dots are dropped, so " .PNG" becomes ".PNG", then "PNG", then
    // "png", and "..Svg" becomes "svg".
    std::string_view t = text::trim(given);
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    return text::ascii_lower(t);
}

}  // namespace

DrawingOptions build_options(OptionInputs inputs) {
    DrawingOptions o;
    o.music_meta = std::move(inputs.music_meta);
    // Only an absent host falls back to the default; a given empty string is kept as it is.
    o.note_host = inputs.note_host ? std::move(*inputs.note_host) : std::string(DEFAULT_NOTE_HOST);
    if (inputs.generator) o.generator = std::move(*inputs.generator);
    // The built-in sheet always stays; a caller's rules come after it.
    o.style_sheet.assign(DEFAULT_STYLE_SHEET);
    if (inputs.style_sheet) {
        // The line break stays at the head of the caller's part, so the caller's rules start on a
        // line of their own wherever they are appended.
        o.style_sheet.push_back('\n');
        o.style_sheet.append(*inputs.style_sheet);
    }
    // An input made only of blanks or dots leaves an empty extension.
    if (inputs.note_asset_extension) o.note_asset_extension = normalise_extension(*inputs.note_asset_extension);
    // A given list replaces the defaults wholesale, and an empty vector leaves the list empty.
    if (inputs.font_paths) replace_font_list(o.font_paths, *inputs.font_paths);
    if (inputs.font_dirs) replace_font_list(o.font_dirs, *inputs.font_dirs);
    o.skill = inputs.skill;
    return o;
}

void replace_font_list(std::vector<std::string>& list, const std::vector<std::string>& entries) {
    std::vector<std::string> kept;
    kept.reserve(entries.size());
    for (const std::string& e : entries) {
        // The blank test trims, but the entry is stored as written, so " a.ttf " keeps its spaces.
        if (!is_blank(e)) kept.push_back(e);
    }
    list = std::move(kept);
}

void add_font_entry(std::vector<std::string>& list, std::string entry) {
    if (!is_blank(entry)) list.push_back(std::move(entry));
}

}  // namespace qs
