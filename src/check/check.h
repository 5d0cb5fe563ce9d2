// What a chart's author is told about a chart: its diagnostics (from the same readers
// that load it) and its facts (length, tempi, counts, combo, density).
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
#include <vector>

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

// Each active note counts in exactly one kind:
//   guide        a guide step;
//   slide_start  a slide step of type START;  slide_end  of type END;
//   slide_relay  any other slide step (visible, invisible and untyped relays);
//   flick        a directional note left standing on its own (not under a slide step);
//   trace        a tap of a trace type (ordinary or critical);
//   critical     a critical tap (not a trace);
//   tap          any other tap (hidden ones and those of unnamed types too).
// total is their sum, the module's note_count().
struct NoteCounts {
    std::int64_t tap = 0;
    std::int64_t critical = 0;
    std::int64_t flick = 0;
    std::int64_t trace = 0;
    std::int64_t slide_start = 0;
    std::int64_t slide_end = 0;
    std::int64_t slide_relay = 0;
    std::int64_t guide = 0;
    std::int64_t total = 0;
};

struct TempoFacts {
    double start = 0;  // at bar 0
    double min = 0;    // over the tempi in effect from bar 0 up to (not at) the last note
    double max = 0;
    double main = 0;   // the one held longest in time up to the last note (the first on a tie)
};

struct ChartFacts {
    std::optional<std::string> title, subtitle, artist, designer, difficulty, level;
    double length_seconds = 0;    // first note to last note
    double duration_seconds = 0;  // bar 0 to the last note
    TempoFacts bpm;
    NoteCounts notes;
    // Combo: every note that counts when hit. Taps, critical taps, traces, flicks,
    // slide starts and ends count 1 each, and so does each visible relay (type RELAY);
    // guides, invisible and untyped relays and hidden taps count nothing.
    std::int64_t combo = 0;
    // Over the times of the notes that count in the combo: the most that fall in one
    // window [t, t + 1 s) starting at a note, and that window's start (the first such);
    // the average is the combo over length_seconds (0 when that is 0).
    std::int64_t nps_peak = 0;
    double nps_peak_at_seconds = 0;
    double nps_average = 0;
    std::int64_t bars = 0;          // the bars the page draws
    std::int64_t skill_events = 0;  // "SKILL"
    std::int64_t fever_events = 0;  // "FEVER CHANCE!": fevers begun
};

ChartFacts chart_facts(const Score& score);

}  // namespace qs
