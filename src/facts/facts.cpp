/*
 * Works out a chart's facts: one pass over the active notes counts kinds, combo and the first and
 * last bars, then a timing map built from the events gives the lengths, the tempo facts from bar 0
 * to the last note and the one-second note density over the sorted combo times. Note indices past
 * the end of score.notes are skipped in every pass.
 */
#include "facts/facts.h"

#include <algorithm>
#include <map>
#include <utility>

#include "fraction/fraction.h"
#include "score/finish.h"

namespace qs {

namespace {

bool counts_in_combo(const Note& n) {
    // Only non-guide slide steps of type START, END or RELAY count; a note that is neither a slide
    // step nor a tap always counts.
    if (const auto* s = std::get_if<SlideStep>(&n))
        return !s->is_guide && (s->note_type == step_type::START || s->note_type == step_type::END ||
                                s->note_type == step_type::RELAY);
    if (std::holds_alternative<TapNote>(n)) return !tap_type::is_hidden(note_type(n));
    return true;
}

// The order of tests settles overlapping kinds: a guide step is a guide whatever its type, and a
// critical trace tap counts as a trace.
void count_kind(const Note& n, NoteCounts& c) {
    if (const auto* s = std::get_if<SlideStep>(&n)) {
        if (s->is_guide) ++c.guide;
        else if (s->note_type == step_type::START) ++c.slide_start;
        else if (s->note_type == step_type::END) ++c.slide_end;
        else ++c.slide_relay;
    } else if (std::holds_alternative<DirectionalNote>(n)) {
        ++c.flick;
    } else if (tap_type::is_trace(note_type(n))) {
        ++c.trace;
    } else if (tap_type::is_critical(note_type(n))) {
        ++c.critical;
    } else {
        ++c.tap;
    }
}

// A state without a tempo reads as 0, which then takes part in min, max and main like any other
// tempo.
double bpm_of(const Event& state) { return state.bpm ? to_float(*state.bpm) : 0.0; }

// The tempi from bar 0 to `end`, each with the time it holds: start, range, and the one
// held longest (the first in time wins a tie).
void tempo_facts(TimingMap& map, const Fraction& end, TempoFacts& bpm_facts) {
    const Fraction zero = from_integer(0);
    std::vector<std::pair<double, double>> held;  // (bpm, seconds) in bar order
    Fraction from = zero;
    double bpm = bpm_of(event_at(map, zero));
    bpm_facts.start = bpm;
    // Closes the span since `from` with the tempo held over it, timed by float_time, and starts
    // the next span at `to`.
    auto close = [&](const Fraction& to, double next_bpm) {
        held.emplace_back(bpm, float_time(map, to) - float_time(map, from));
        from = to;
        bpm = next_bpm;
    };
    for (const TimingEntry& e : map.table) {
        if (compare(e.state.bar, zero) <= 0) continue;
        // The early stop relies on the table being in bar order; entries at or before bar 0 are
        // already in the starting tempo.
        if (compare(e.state.bar, end) >= 0) break;
        const double next = bpm_of(e.state);
        // Only a change of tempo closes a span, so repeated entries with the same value merge.
        if (next != bpm) close(e.state.bar, next);
    }
    // The final close means held always has an entry, which front() needs; with end 0 it is a
    // single span of 0 s.
    close(end, bpm);
    bpm_facts.min = bpm_facts.max = held.front().first;
    std::optional<double> best;
    std::map<double, double> total_by_bpm;
    for (const auto& [tempo, secs] : held) {
        bpm_facts.min = std::min(bpm_facts.min, tempo);
        bpm_facts.max = std::max(bpm_facts.max, tempo);
        // Time is totalled per tempo across separate spans: 120 for 10 s, 150 for 15 s, then 120
        // for 10 s makes 120 the main tempo with 20 s.
        total_by_bpm[tempo] += secs;
    }
    for (const auto& [tempo, secs] : held) {
        // Walking held in bar order and replacing only on a strictly larger total keeps the
        // earliest tempo on a tie.
        if (!best || total_by_bpm[tempo] > *best) {
            best = total_by_bpm[tempo];
            bpm_facts.main = tempo;
        }
    }
}

// The most notes in a one-second window (and where it starts, from bar 0), and the
// average over the chart's length.
void density_facts(const std::vector<double>& combo_times, double t0, ChartFacts& f) {
    for (std::size_t i = 0, j = 0; i < combo_times.size(); ++i) {
        if (j < i) j = i;
        while (j < combo_times.size() && combo_times[j] < combo_times[i] + 1.0) ++j;
        const auto in_window = static_cast<std::int64_t>(j - i);
        // Strictly greater keeps the first of equal windows.
        if (in_window > f.nps_peak) {
            f.nps_peak = in_window;
            f.nps_peak_at_seconds = combo_times[i] - t0;
        }
    }
    // With one note, or all notes at one time, the length is 0 and the average stays 0.
    if (f.length_seconds > 0) f.nps_average = static_cast<double>(f.combo) / f.length_seconds;
}

}  // namespace

std::vector<double> combo_note_times(const Score& score, TimingMap& map) {
    std::vector<double> times;
    for (NoteIndex i : score.active_notes) {
        if (i < score.notes.size() && counts_in_combo(score.notes[i]))
            times.push_back(float_time(map, bar(score.notes[i])));
    }
    // The density scan's forward-only window depends on this order.
    std::sort(times.begin(), times.end());
    return times;
}

std::int64_t bars_to_last_note(const Score& score) {
    if (score.active_notes.empty()) return 0;
    const NoteIndex last = score.active_notes.back();
    if (last >= score.notes.size()) return 0;
    const Fraction& p = bar(score.notes[last]);
    const std::int64_t f = floor(p);
    // A bar between integers rounds up: 7/2 gives 4, while 4/1 stays 4.
    return p.denominator == 1 ? f : f + 1;
}

ChartFacts chart_facts(const Score& score) {
    ChartFacts f;
    f.title = score.meta.title;
    f.subtitle = score.meta.subtitle;
    f.artist = score.meta.artist;
    f.designer = score.meta.designer;
    f.difficulty = score.meta.difficulty;
    f.level = score.meta.playlevel;

    TimingMap map = build_timing_map(score.events);
    std::optional<Fraction> first_bar, last_bar;
    for (NoteIndex i : score.active_notes) {
        if (i >= score.notes.size()) continue;
        const Note& n = score.notes[i];
        count_kind(n, f.notes);
        ++f.notes.total;
        if (!first_bar || compare(bar(n), *first_bar) < 0) first_bar = bar(n);
        if (!last_bar || compare(bar(n), *last_bar) > 0) last_bar = bar(n);
        if (counts_in_combo(n)) ++f.combo;
    }
    const Fraction zero = from_integer(0);
    const double t0 = float_time(map, zero);
    if (first_bar) {
        f.duration_seconds = float_time(map, *last_bar) - t0;
        f.length_seconds = float_time(map, *last_bar) - float_time(map, *first_bar);
    }

    // Tempi from bar 0 to the last note.
    tempo_facts(map, last_bar && compare(*last_bar, zero) > 0 ? *last_bar : zero, f.bpm);
    std::vector<double> combo_times = combo_note_times(score, map);
    density_facts(combo_times, t0, f);

    f.bars = bars_to_last_note(score);
    for (const Event& e : score.events) {
        if (!e.text) continue;
        if (*e.text == SKILL_TEXT) ++f.skill_events;
        else if (*e.text == FEVER_CHANCE_TEXT) ++f.fever_events;
    }
    return f;
}

}  // namespace qs
