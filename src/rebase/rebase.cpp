// Rebase descriptions: reading them, and re-timing a chart so every note keeps its
// moment in seconds under the new timing events.
#include "rebase/rebase.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "common/wrapping.h"
#include "json/json.h"
#include "score/finish.h"
#include "score/timing/timing.h"
#include "text/numbers.h"

namespace qs {
namespace {

// An entry that is not an object, or a key that is missing or of the wrong JSON type, leaves that
// field at Event's default instead of failing, so the list keeps one event per entry.
Event read_event(const json::Value& v) {
    Event ev;
    if (!v.as_object()) return ev;
    if (const auto* bar = v.find("bar"))
        if (auto n = bar->number()) ev.bar = from_float(*n);
    if (const auto* bpm = v.find("bpm"))
        if (auto n = bpm->number()) ev.bpm = from_float(*n);
    if (const auto* len = v.find("barLength"))
        if (auto n = len->number()) ev.bar_length = from_float(*n);
    // The value is read as a 64-bit integer and narrowed by low32 when int64() yields one.
    if (const auto* sentence = v.find("sentenceLength"))
        if (auto i = sentence->int64()) ev.sentence_length = low32(*i);
    if (const auto* section = v.find("section"))
        if (const auto* s = section->as_string()) ev.section = *s;
    if (const auto* text = v.find("text"))
        if (const auto* s = text->as_string()) ev.text = *s;
    return ev;
}

// A copy of a note at a new bar, without speed or links.
Note replaced(const Note& note, const Fraction& bar) {
    return std::visit(
        [&](const auto& n) -> Note {
            using T = std::decay_t<decltype(n)>;
            // Value-initialized, so every field not copied below starts at its default; only a
            // SlideStep also keeps channel and is_guide.
            T out{};
            out.bar = bar;
            out.lane = n.lane;
            out.width = n.width;
            out.note_type = n.note_type;
            if constexpr (std::is_same_v<T, SlideStep>) {
                out.channel = n.channel;
                out.is_guide = n.is_guide;
            }
            return out;
        },
        note);
}

}  // namespace

Result<Rebase, Failure> read_rebase_json(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed.ok())
        return Result<Rebase, Failure>::failure({FailureKind::json_syntax, parsed.error().message()});
    const json::Value& root = parsed.value();
    Rebase rebase;
    // A root that is not an object yields an empty description with offset 0, not a failure.
    if (!root.as_object()) return rebase;
    if (const auto* offset = root.find("offset"))
        if (auto n = offset->number()) rebase.offset = *n;
    if (const auto* events = root.find("events")) {
        if (const auto* list = events->as_array()) {
            rebase.events.reserve(list->size());
            for (const auto& e : *list) rebase.events.push_back(read_event(e));
        }
    }
    if (const auto* meta = root.find("meta")) {
        if (const auto* members = meta->as_object()) {
            for (const auto& m : members->members) {
                // Strings go in as they are and numbers as plain float text; values of any other
                // type are skipped.
                if (const auto* s = m.value.as_string())
                    set_meta_field(rebase.meta, m.key, *s);
                else if (auto n = m.value.number())
                    set_meta_field(rebase.meta, m.key, text::plain_float_text(*n));
            }
        }
    }
    return rebase;
}

Score apply_rebase(const Rebase& rebase, const Score& source) {
    Score result;
    TimingMap source_timing = build_timing_map(source.events);
    result.meta = merge_meta(source.meta, rebase.meta);
    result.events = rebase.events;

    std::unordered_map<Fraction, double, FractionHash> source_times;
    // Memoized because many notes share a bar: exact_time is computed once per distinct bar, and
    // only then converted to double.
    auto source_time = [&](const Fraction& bar) {
        auto it = source_times.find(bar);
        if (it != source_times.end()) return it->second;
        double t = to_float(exact_time(source_timing, bar));
        source_times.emplace(bar, t);
        return t;
    };
    // Notes are all placed against the description's events alone, so a source bar
    // always lands on the same new bar.
    BarTimeTable new_timing = prepare_bar_at_time(result.events);
    std::unordered_map<Fraction, Fraction, FractionHash> new_bars;
    auto new_bar = [&](const Fraction& bar) {
        auto it = new_bars.find(bar);
        if (it != new_bars.end()) return it->second;
        // For example, a note at 2.5 s in the source with an offset of 0.5 lands at the new bar
        // whose time is 2.0 s, rounded to the nearest Fraction.
        Fraction b = nearest_fraction(bar_at_time(new_timing, source_time(bar) - rebase.offset));
        new_bars.emplace(bar, b);
        return b;
    };

    const std::vector<Note>& notes = source.notes;
    // Rejects NO_INDEX and indices past the end of the note list, so broken links are dropped
    // instead of read.
    auto valid = [&](NoteIndex i) { return i != NO_INDEX && i < notes.size(); };
    std::vector<NoteIndex> taken;
    result.notes.reserve(notes.size());
    // Only active notes start a group, and each one pulls in its linked notes so they move with
    // it.
    for (NoteIndex index : source.active_notes) {
        if (!valid(index)) continue;
        taken.clear();
        taken.push_back(index);
        const Note& note = notes[index];
        if (const auto* step = std::get_if<SlideStep>(&note)) {
            if (valid(step->tap)) taken.push_back(step->tap);
            if (valid(step->directional)) {
                taken.push_back(step->directional);
                // The directional note's own tap is added unless it is the step's tap, which was
                // already taken.
                if (const auto* d = std::get_if<DirectionalNote>(&notes[step->directional]))
                    if (valid(d->tap) && d->tap != step->tap) taken.push_back(d->tap);
            }
        } else if (const auto* d = std::get_if<DirectionalNote>(&note)) {
            if (valid(d->tap)) taken.push_back(d->tap);
        }
        // Each member of the group is placed by its own bar, so a slide step and its tap at
        // different bars each keep their own time.
        for (NoteIndex i : taken) result.notes.push_back(replaced(notes[i], new_bar(qs::bar(notes[i]))));
    }

    // Speed changes and texts keep their moment, placed against the events so far.
    for (const Event& ev : source.events) {
        // Events with neither a speed nor a text are left behind; the description's events take
        // their place.
        if (!ev.speed && !ev.text) continue;
        Event carried = ev;
        carried.bar = nearest_fraction(bar_at_time(new_timing, source_time(ev.bar) - rebase.offset));
        // Appending means each later carried event is placed against the ones before it, in source
        // order.
        append_bar_time_event(new_timing, carried);
        result.events.push_back(std::move(carried));
    }

    // Stable sorts keep input order among equal bars: the description's events come before carried
    // ones, and each note group keeps its order.
    std::stable_sort(result.events.begin(), result.events.end(),
                     [](const Event& a, const Event& b) { return a.bar < b.bar; });
    std::stable_sort(result.notes.begin(), result.notes.end(),
                     [](const Note& a, const Note& b) { return qs::bar(a) < qs::bar(b); });
    finish_notes(result);
    finish_events(result);
    return result;
}

}  // namespace qs
