// A chart's facts: metadata, length, tempi, note counts by kind, combo and density,
// counted one way for the author's tools and the picture's header alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "score/score.h"
#include "score/timing/timing.h"

namespace qs {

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
    std::int64_t bars = 0;          // up to the last active note, rounded up
    std::int64_t skill_events = 0;  // "SKILL"
    std::int64_t fever_events = 0;  // "FEVER CHANCE!": fevers begun
};

ChartFacts chart_facts(const Score& score);

// The times (seconds, as float_time gives them) of the notes that count in the combo,
// in time order: what the density and the hit sounds are made of.
std::vector<double> combo_note_times(const Score& score, TimingMap& map);

// Bars up to the last active note, rounded up; 0 without notes.
std::int64_t bars_to_last_note(const Score& score);

}  // namespace qs
