/*
 * Turns a chart's events into a table of timing entries, each holding a start time, the
 * accumulated tempo state and the seconds per bar. build_timing_map folds each event, in order,
 * into a running state that starts at 120 bpm and a bar length of 4. Lookups binary-search the
 * table by bar, so events must already be sorted by bar. exact_time and float_time memoise into
 * the map's caches, which is why they take the map by non-const reference. bar_at_time inverts the
 * mapping by rescanning the events rather than the table.
 */
#include "score/timing.h"

#include <algorithm>

namespace qs {

namespace {

// Seconds per bar within a state; bpm and bar_length are present and non-zero in
// every accumulated state.
Exact seconds_per_bar(const Event& state) {
    // Example: bar_length 4 at 120 bpm gives 4 * 60 / 120 = 2 seconds per bar.
    return Exact(*state.bar_length) * Exact(from_integer(60)) / Exact(*state.bpm);
}

// The last entry at or before the bar; the first one when the bar lies before it.
const TimingEntry& entry_for(const std::vector<TimingEntry>& table, const Exact& q) {
    // upper_bound finds the first entry whose bar is past q, so the entry just before it is the
    // last one at or before q; small values compare as plain Fractions.
    auto it = q.is_small() ? std::upper_bound(table.begin(), table.end(), q.small(),
                                              [](const Fraction& x, const TimingEntry& e) { return x < e.state.bar; })
                           : std::upper_bound(table.begin(), table.end(), q, [](const Exact& x, const TimingEntry& e) {
                                 return compare(x, Exact(e.state.bar)) < 0;
                             });
    // A bar before the first entry uses the first entry, extrapolating backwards at its rate.
    return it == table.begin() ? table.front() : *(it - 1);
}

}  // namespace

Event initial_timing_state() {
    Event e;
    e.bar = Fraction();
    e.bpm = from_integer(120);
    e.bar_length = from_integer(4);
    e.sentence_length = 4;
    return e;
}

TimingMap build_timing_map(std::span<const Event> events) {
    TimingMap map;
    Event state = initial_timing_state();
    if (events.empty()) {
        // With no events, a single entry at time 0 keeps every lookup supplied with an entry.
        map.table.push_back(TimingEntry{Exact(), state, seconds_per_bar(state)});
        return map;
    }
    map.table.reserve(events.size());
    Exact time;
    Fraction previous_bar;
    Exact rate = seconds_per_bar(state);
    for (const Event& e : events) {
        // Time advances to this event's bar at the rate in force before the event is merged.
        // Example: an event at bar 2 under 2 s/bar lands at 4 s.
        const Exact seconds = (Exact(e.bar) - Exact(previous_bar)) * rate;
        time = limit_denominator(time + seconds, TIME_DENOMINATOR_LIMIT);
        merge_event_into(state, e);
        previous_bar = e.bar;
        rate = seconds_per_bar(state);
        map.table.push_back(TimingEntry{time, state, rate});
    }
    return map;
}

Exact exact_time_at(const TimingMap& map, const Exact& bar) {
    const TimingEntry& e = entry_for(map.table, bar);
    // Example: an entry at bar 2 starting at 4 s with 2 s/bar puts bar 3.5 at 4 + 2 * 1.5 = 7 s.
    return limit_denominator(e.start_time + e.seconds_per_bar * (bar - Exact(e.state.bar)), TIME_DENOMINATOR_LIMIT);
}

double float_time_at(const TimingMap& map, const Exact& bar) {
    return to_float(limit_denominator(exact_time_at(map, bar), FLOAT_DENOMINATOR_LIMIT));
}

Exact exact_time(TimingMap& map, const Fraction& bar) {
    if (auto it = map.exact_time_cache.find(bar); it != map.exact_time_cache.end()) return it->second;
    Exact t = exact_time_at(map, bar);
    map.exact_time_cache.emplace(bar, t);
    return t;
}

double float_time(TimingMap& map, const Fraction& bar) {
    if (auto it = map.float_time_cache.find(bar); it != map.float_time_cache.end()) return it->second;
    const double t = to_float(limit_denominator(exact_time(map, bar), FLOAT_DENOMINATOR_LIMIT));
    map.float_time_cache.emplace(bar, t);
    return t;
}

const Event& event_at(const TimingMap& map, const Fraction& bar) { return entry_for(map.table, bar).state; }

Exact time_delta(TimingMap& map, const Fraction& bar_from, const Fraction& bar_to) {
    const Exact from = exact_time(map, bar_from);
    return exact_time(map, bar_to) - from;
}

Exact bar_at_time(std::span<const Event> events, double time) {
    Event state = initial_timing_state();
    double elapsed = 0.0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        merge_event_into(state, events[i]);
        // The last event's span is open-ended, so any later time falls inside it.
        if (i + 1 == events.size()) break;
        const Exact duration = seconds_per_bar(state) * (Exact(events[i + 1].bar) - Exact(state.bar));
        const double end = elapsed + to_float(duration);
        if (time < end) break;
        elapsed = end;
    }
    const Exact offset = from_float(time - elapsed);
    // This is the reciprocal of seconds per bar. With no events, 120 / (4 * 60) = 0.5 bars per
    // second, so time 3 gives bar 1.5.
    const Exact rate = Exact(*state.bpm) / (Exact(*state.bar_length) * Exact(from_integer(60)));
    return limit_denominator(Exact(state.bar) + offset * rate, FLOAT_DENOMINATOR_LIMIT);
}

}  // namespace qs
