// The timing map: bars to seconds and back for one chart's events.
//
// A map is a value built from an event list; the chart it came from stays untouched,
// so every reader of a chart takes it const. Whoever wants the map's caches to
// outlive one question keeps the map beside the chart and builds a new one when the
// events change (the Python Score object does; a drawing builds one per rendering).
//
// Times are exact and rounded as the rules say: entry start times and exact times to
// denominators of at most 10^9, float times and bars found from times to 10^6. Every
// value is formed with `Exact`, so nothing wraps; see the rule in fraction/fraction.h.
#pragma once

#include <span>
#include <unordered_map>
#include <vector>

#include "fraction/wide.h"
#include "score/score.h"

namespace qs {

struct TimingEntry {
    Exact start_time;       // seconds from bar 0
    Event state;            // accumulated state in effect from state.bar on
    Exact seconds_per_bar;  // of the state, asked by every time question
    // The seconds at a bar n/d of this entry, start_time + seconds_per_bar * (n/d -
    // state.bar), as one line (line_offset * d + line_rate * n) / (line_scale * d) with
    // its constant part formed once; line_scale is 0 when the three do not fit 64 bits.
    std::int64_t line_offset = 0;
    std::int64_t line_rate = 0;
    std::int64_t line_scale = 0;
};

struct TimingMap {
    std::vector<TimingEntry> table;  // in event order; never empty
    std::vector<Fraction> bars;      // each entry's state.bar, side by side for the searches
    bool bars_rising = true;         // no entry's bar below the one before
    // Answers by bar, because a drawing asks for the same bars many times.
    std::unordered_map<Fraction, Exact, FractionHash> exact_time_cache;
    std::unordered_map<Fraction, double, FractionHash> float_time_cache;
};

inline constexpr std::int64_t TIME_DENOMINATOR_LIMIT = 1000000000;
inline constexpr std::int64_t FLOAT_DENOMINATOR_LIMIT = 1000000;

// The state before the first event: bpm 120, bar length 4, sentence length 4.
Event initial_timing_state();

TimingMap build_timing_map(std::span<const Event> events);

// Seconds at a bar, rounded to denominators of at most 10^9 (cached by bar).
Exact exact_time(TimingMap& map, const Fraction& bar);
// The same, rounded again to 10^6, as a double (cached by bar).
double float_time(TimingMap& map, const Fraction& bar);
// The two without the caches, for any exact bar: for callers that keep their own
// answers, or ask about a bar once.
Exact exact_time_at(const TimingMap& map, const Exact& bar);
double float_time_at(const TimingMap& map, const Exact& bar);
// The same for a 64-bit bar; `entry` is the caller's guess of the entry holding it
// (the one of its last question, as bars mostly come in order), updated.
double float_time_at(const TimingMap& map, const Fraction& bar, std::size_t& entry);
// float_time_at of bar + j / length for j = 1 .. count - 1, into `out` (cleared first):
// within one entry the part from the bar on is the same for every bar, so each beat
// costs one addition where it would cost a whole time question. `entry` as for
// float_time_at.
void beat_float_times(const TimingMap& map, const Fraction& bar, const Fraction& length, std::int64_t count,
                      std::size_t& entry, std::vector<double>& out);
// The accumulated state in effect at the bar (its bar is the entry's, not `bar`).
const Event& event_at(const TimingMap& map, const Fraction& bar);
// exact_time(to) - exact_time(from), not rounded again.
Exact time_delta(TimingMap& map, const Fraction& bar_from, const Fraction& bar_to);
// The bar reached after `time` seconds, walking the event list itself with float
// durations from its first event; rounded to denominators of at most 10^6. Each call
// prepares the table below; callers asking many times keep one.
Exact bar_at_time(std::span<const Event> events, double time);

// The same walk prepared once for many questions: per event the state after merging
// it and the float seconds elapsed at it (summed in list order, exactly as the walk
// does), answered by bisection. Events may be appended; the table then answers for
// the longer list.
struct BarTimeTable {
    struct Step {
        Fraction bar, bpm, bar_length;  // of the state after merging the event
        double elapsed;                 // float seconds from the first event to this one
        double reach;    // the largest elapsed of the steps after the first up to this one (-inf: none)
    };
    std::vector<Step> steps;
    Event state = initial_timing_state();  // after the last event
};
BarTimeTable prepare_bar_at_time(std::span<const Event> events);
void append_bar_time_event(BarTimeTable& table, const Event& event);
Exact bar_at_time(const BarTimeTable& table, double time);

}  // namespace qs
