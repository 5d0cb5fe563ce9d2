#include "score/timing/timing.h"

#include <algorithm>
#include <limits>

namespace qs {

namespace {

// Seconds per bar within a state; bpm and bar_length are present and non-zero in
// every accumulated state.
Exact seconds_per_bar(const Event& state) {
    return Exact(*state.bar_length) * Exact(from_integer(60)) / Exact(*state.bpm);
}

// The last entry at or before the bar; the first one when the bar lies before it.
const TimingEntry& entry_for(const TimingMap& map, const Fraction& q) {
    const std::vector<Fraction>& bars = map.bars;
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(bars.begin(), bars.end(), q) - bars.begin());
    return map.table[k > 0 ? k - 1 : 0];
}
const TimingEntry& entry_for(const TimingMap& map, const Exact& q) {
    if (q.is_small()) return entry_for(map, q.small());
    const std::vector<Fraction>& bars = map.bars;
    auto it = std::upper_bound(bars.begin(), bars.end(), q,
                               [](const Exact& x, const Fraction& bar) { return compare(x, Exact(bar)) < 0; });
    const std::size_t k = static_cast<std::size_t>(it - bars.begin());
    return map.table[k > 0 ? k - 1 : 0];
}

// The entry's line (see TimingEntry), when its constant part and products fit 64 bits.
void set_line(TimingEntry& e) {
    if (!e.start_time.is_small() || !e.seconds_per_bar.is_small()) return;
    const Fraction& rate = e.seconds_per_bar.small();
    const auto at_zero = checked_mul(rate, e.state.bar);
    const auto offset = at_zero ? checked_sub(e.start_time.small(), *at_zero) : std::nullopt;
    if (!offset) return;
    std::int64_t scaled_offset = 0, scaled_rate = 0, scale = 0;
    if (mul_overflows(offset->numerator, rate.denominator, scaled_offset) ||
        mul_overflows(rate.numerator, offset->denominator, scaled_rate) ||
        mul_overflows(offset->denominator, rate.denominator, scale)) {
        return;
    }
    e.line_offset = scaled_offset;
    e.line_rate = scaled_rate;
    e.line_scale = scale;
}

// float_time_at of the bar num / den (den > 0, not necessarily in lowest terms) of the
// entry from its line, when the exact seconds there have a denominator of at most
// FLOAT_DENOMINATOR_LIMIT (neither rounding then changes them) and every step fits:
// the quotient of the line's numerator and denominator is the same double as that of
// the reduced pair, both being exact doubles (below 2^53) whose division rounds the
// same value once.
bool line_seconds(const TimingEntry& e, std::int64_t num, std::int64_t den, double& seconds) {
    constexpr std::int64_t EXACT_DOUBLE = std::int64_t{1} << 53;
    std::int64_t a = 0, b = 0, n = 0, d = 0;
    if (e.line_scale == 0 || mul_overflows(e.line_offset, den, a) || mul_overflows(e.line_rate, num, b) ||
        add_overflows(a, b, n) || mul_overflows(e.line_scale, den, d)) {
        return false;
    }
    if (d > FLOAT_DENOMINATOR_LIMIT) {
        if (n == std::numeric_limits<std::int64_t>::min()) return false;
        const std::uint64_t g = gcd_u64(static_cast<std::uint64_t>(n < 0 ? -n : n), static_cast<std::uint64_t>(d));
        n /= static_cast<std::int64_t>(g);
        d /= static_cast<std::int64_t>(g);
        if (d > FLOAT_DENOMINATOR_LIMIT) return false;
    }
    if (n > EXACT_DOUBLE || n < -EXACT_DOUBLE) return false;
    seconds = static_cast<double>(n) / static_cast<double>(d);
    return true;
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
        map.table.push_back(TimingEntry{Exact(), state, seconds_per_bar(state)});
        set_line(map.table.back());
        map.bars.push_back(state.bar);
        return map;
    }
    map.table.reserve(events.size());
    Exact time;
    Fraction previous_bar;
    Exact rate = seconds_per_bar(state);
    for (const Event& e : events) {
        const Exact seconds = (Exact(e.bar) - Exact(previous_bar)) * rate;
        time = limit_denominator(time + seconds, TIME_DENOMINATOR_LIMIT);
        merge_event_into(state, e);
        previous_bar = e.bar;
        rate = seconds_per_bar(state);
        map.table.push_back(TimingEntry{time, state, rate});
        set_line(map.table.back());
        if (!map.bars.empty() && state.bar < map.bars.back()) map.bars_rising = false;
        map.bars.push_back(state.bar);
    }
    return map;
}

Exact exact_time_at(const TimingMap& map, const Exact& bar) {
    const TimingEntry& e = entry_for(map, bar);
    return limit_denominator(e.start_time + e.seconds_per_bar * (bar - Exact(e.state.bar)), TIME_DENOMINATOR_LIMIT);
}

namespace {

// The seconds of a bar in entry e before any rounding, in plain 64-bit fractions: the
// steps exact_time_at takes while every one fits (nothing when one would not).
std::optional<Fraction> small_seconds(const TimingEntry& e, const Fraction& bar) {
    if (!e.start_time.is_small() || !e.seconds_per_bar.is_small()) return std::nullopt;
    const auto d = checked_sub(bar, e.state.bar);
    const auto x = d ? checked_mul(e.seconds_per_bar.small(), *d) : std::nullopt;
    return x ? checked_add(e.start_time.small(), *x) : std::nullopt;
}

// Exact seconds rounded as a float time is: to the time's bound, then the float's.
double rounded_seconds(const Fraction& t) {
    return to_float(limit_denominator(limit_denominator(t, TIME_DENOMINATOR_LIMIT), FLOAT_DENOMINATOR_LIMIT));
}

}  // namespace

double float_time_at(const TimingMap& map, const Exact& bar) {
    // The usual case without carrying the wide form along.
    if (bar.is_small()) {
        const TimingEntry& e = entry_for(map, bar.small());
        double seconds = 0.0;
        if (line_seconds(e, bar.small().numerator, bar.small().denominator, seconds)) return seconds;
        if (const auto t = small_seconds(e, bar.small())) return rounded_seconds(*t);
    }
    return to_float(limit_denominator(exact_time_at(map, bar), FLOAT_DENOMINATOR_LIMIT));
}

namespace {

// entry_for's answer, where the guess `entry` (updated) usually holds.
const TimingEntry& entry_near(const TimingMap& map, const Fraction& bar, std::size_t& entry) {
    const std::vector<Fraction>& bars = map.bars;
    std::size_t k = entry;
    // With the bars rising, k is the entry the search finds exactly when this holds.
    const bool holds = map.bars_rising && k < bars.size() && (k == 0 || !(bar < bars[k])) &&
                       (k + 1 == bars.size() || bar < bars[k + 1]);
    if (!holds) {
        k = static_cast<std::size_t>(&entry_for(map, bar) - map.table.data());
        entry = k;
    }
    return map.table[k];
}

}  // namespace

double float_time_at(const TimingMap& map, const Fraction& bar, std::size_t& entry) {
    const TimingEntry& e = entry_near(map, bar, entry);
    double seconds = 0.0;
    if (line_seconds(e, bar.numerator, bar.denominator, seconds)) return seconds;
    if (const auto t = small_seconds(e, bar)) return rounded_seconds(*t);
    return to_float(limit_denominator(exact_time_at(map, Exact(bar)), FLOAT_DENOMINATOR_LIMIT));
}

void beat_float_times(const TimingMap& map, const Fraction& bar, const Fraction& length, std::int64_t count,
                      std::size_t& entry, std::vector<double>& out) {
    out.clear();
    const std::vector<TimingEntry>& table = map.table;
    const TimingEntry& e = entry_near(map, bar, entry);
    const std::size_t k = static_cast<std::size_t>(&e - table.data());
    // Every beat lies before bar + 1, so in this entry when the next one starts no sooner.
    const std::optional<Fraction> next_bar = checked_add(bar, from_integer(1));
    const bool one_entry = next_bar && (k + 1 == table.size() || !(table[k + 1].state.bar < *next_bar)) &&
                           !(bar < e.state.bar);
    // The seconds at the bar, formed for the first beat off the line only.
    std::optional<Fraction> at_bar;
    bool at_bar_known = !one_entry;
    // Beat j lies at (bar.n * length.n + j * length.d * bar.d) / (bar.d * length.n).
    std::int64_t base = 0, step = 0, den = 0;
    const bool line = one_entry && length.numerator > 0 &&
                      !mul_overflows(bar.numerator, length.numerator, base) &&
                      !mul_overflows(length.denominator, bar.denominator, step) &&
                      !mul_overflows(bar.denominator, length.numerator, den);
    for (std::int64_t j = 1; j < count; ++j) {
        std::int64_t jstep = 0, num = 0;
        double seconds = 0.0;
        if (line && !mul_overflows(j, step, jstep) && !add_overflows(base, jstep, num) &&
            line_seconds(e, num, den, seconds)) {
            out.push_back(seconds);
            continue;
        }
        // The seconds at the bar plus the beat's part of the bar, where that fits.
        if (!at_bar_known) {
            at_bar = small_seconds(e, bar);
            at_bar_known = true;
        }
        const auto part = at_bar ? checked_div(from_integer(j), length) : std::nullopt;
        const auto x = part ? checked_mul(e.seconds_per_bar.small(), *part) : std::nullopt;
        const auto t = x ? checked_add(*at_bar, *x) : std::nullopt;
        out.push_back(t ? rounded_seconds(*t) : float_time_at(map, Exact(bar) + Exact(from_integer(j)) / Exact(length)));
    }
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

const Event& event_at(const TimingMap& map, const Fraction& bar) { return entry_for(map, bar).state; }

Exact time_delta(TimingMap& map, const Fraction& bar_from, const Fraction& bar_to) {
    const Exact from = exact_time(map, bar_from);
    return exact_time(map, bar_to) - from;
}

// The walk stops at the first event whose following event is reached later than
// `time` (or at the last event). Elapsed seconds need not grow along an unsorted
// list, so the bisection runs over their running maximum, which first exceeds `time`
// at that same event; a NaN never exceeds it, as in the walk.
void append_bar_time_event(BarTimeTable& table, const Event& event) {
    double elapsed = 0.0;
    double reach = -std::numeric_limits<double>::infinity();
    if (!table.steps.empty()) {
        const BarTimeTable::Step& last = table.steps.back();
        const Exact duration = seconds_per_bar(table.state) * (Exact(event.bar) - Exact(table.state.bar));
        elapsed = last.elapsed + to_float(duration);
        reach = last.reach < elapsed ? elapsed : last.reach;
    }
    merge_event_into(table.state, event);
    table.steps.push_back({table.state.bar, *table.state.bpm, *table.state.bar_length, elapsed, reach});
}

BarTimeTable prepare_bar_at_time(std::span<const Event> events) {
    BarTimeTable table;
    table.steps.reserve(events.size());
    for (const Event& e : events) append_bar_time_event(table, e);
    return table;
}

Exact bar_at_time(const BarTimeTable& table, double time) {
    const Event initial = initial_timing_state();
    Fraction bar = initial.bar;
    Fraction bpm = *initial.bpm;
    Fraction bar_length = *initial.bar_length;
    double elapsed = 0.0;
    if (!table.steps.empty()) {
        // steps[k].reach covers the ends of the walk's steps 0 .. k-1.
        auto it = std::upper_bound(table.steps.begin() + 1, table.steps.end(), time,
                                   [](double t, const BarTimeTable::Step& s) { return t < s.reach; });
        const BarTimeTable::Step& s = *(it - 1);
        bar = s.bar;
        bpm = s.bpm;
        bar_length = s.bar_length;
        elapsed = s.elapsed;
    }
    const Exact offset = from_float(time - elapsed);
    const Exact rate = Exact(bpm) / (Exact(bar_length) * Exact(from_integer(60)));
    return limit_denominator(Exact(bar) + offset * rate, FLOAT_DENOMINATOR_LIMIT);
}

Exact bar_at_time(std::span<const Event> events, double time) { return bar_at_time(prepare_bar_at_time(events), time); }

}  // namespace qs
