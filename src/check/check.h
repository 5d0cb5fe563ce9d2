// What a chart's author is told about a chart: its diagnostics, from the same readers
// that load it (its facts are in facts/facts.h).
//
// Diagnostics, in file order. Codes are stable; a code keeps its meaning for good.
//
// | Code | Severity | What | Why it matters |
// |------|----------|------|----------------|
// | E001 | error | a tempo definition that divides by zero (`#BPM03: 120/0`) | the chart cannot be loaded at all |
// | E002 | error | a `#BASEBPM` or `#MOVIEOFFSET` that divides by zero | the chart cannot be loaded at all |
// | E003 | error | a speed table while `#REQUEST "ticks_per_beat 0"` | its changes have no place, so the chart cannot be loaded |
// | E004 | error | a chart JSON syntax error, at its line and column | the chart cannot be loaded at all |
// | E005 | error | chart JSON of another shape than a chart (not an object) | the chart cannot be loaded at all |
// | E006 | error | the file cannot be read | there is no chart to load |
// | E007 | error | the file's bytes are not UTF-8 text | the chart cannot be loaded as written |
// | W101 | warning | a line that looks like a header or data line but matches no pattern, or a value that is not read | the reader passes it over (or takes a default), so what it says is lost |
// | W102 | warning | a tempo id used in a tempo change but not defined above it | no tempo change is made there |
// | W103 | warning | a note whose width carries it past the playing lanes (2..13) | it is drawn and played off the field |
// | W104 | warning | two notes at the same lane and time | one hides the other; a player cannot tell them apart |
// | W105 | warning | a slide of a single step | it draws nothing to hold |
// | W106 | warning | a slide or guide whose last step is no end (its channel left open) | it stops where its steps stop, not where it was meant to |
// | W107 | warning | a measure far beyond the rest (over 4x the median measure and over 100 bars past the one before) | the chart runs on silent, and its page grows long |
// | W108 | warning | a bar length below 1 | the bar takes no time, or runs time backwards |
// | W109 | warning | a note type with no name in src/notes (taps of types 3 and 4 excepted: charts use them often) | it is drawn as an ordinary note of its kind |
// | W110 | warning | a metadata header given twice | only one value is used (the message says which) |
// | W111 | warning | a jacket or wave file named but missing beside the chart | the picture or the music is not found |
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "score/diagnostic.h"
#include "score/score.h"

namespace qs {

// Everything loading the text would say, in file order: errors (what makes loading
// fail; loading stops at the first, this goes on past it) and warnings. `json` picks the
// chart JSON reader, as the loader does for a ".json" name or a text starting with
// "{" or "[".
std::vector<Diagnostic> check_chart_text(std::string_view text, bool json);
// The same for a file read as the loader reads it; a file that cannot be read (E006) or
// is not UTF-8 (E007) gives one error at 1:1. Adds W111 for side files missing in the
// chart's folder.
std::vector<Diagnostic> check_chart_file(std::string_view path);

// The warnings about finished notes: W103, W104, W105, W106, W109. `places` holds one
// place per note of `score.notes` (or is empty: every note is then placed at 1:1).
std::vector<Diagnostic> note_diagnostics(const Score& score, std::span<const TextPlace> places);

// Where the picture shows what a line of the chart is about: for each line that writes a
// note, the bar (whole) of its earliest note, in line order. A chart JSON text that does
// not read gives none. The file form reads the file as check_chart_file does (none when
// it cannot be read).
std::vector<std::pair<std::int64_t, std::int64_t>> note_line_bars(std::string_view text, bool json);
std::vector<std::pair<std::int64_t, std::int64_t>> note_line_bars_file(std::string_view path);


}  // namespace qs
