// finish_notes links notes that share a bar, lane and width, and chains slide steps.
// Both look-ups are indexed so that a chart of many notes at one bar, or many
// interleaved slide channels, stays linear.
#include "score/finish.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/check.h"

namespace qs {
namespace {

constexpr std::int32_t FIELD_FIRST_LANE = 2;
constexpr std::int32_t FIELD_LAST_LANE = 13;
constexpr std::int32_t SKILL_LANE = 0;
constexpr std::int32_t FEVER_CHANCE_TYPE = 1;  // of an out-of-field note not at SKILL_LANE

// Chains (through `chain_next`) of the not yet consumed taps and directional notes
// of one place, in index order. A chain is always consumed as a whole.
struct PlaceChains {
    NoteIndex tap_first = NO_INDEX;
    NoteIndex tap_last = NO_INDEX;
    NoteIndex dir_first = NO_INDEX;
    NoteIndex dir_last = NO_INDEX;
};

void append_chain(NoteIndex& first, NoteIndex& last, std::vector<NoteIndex>& chain_next, NoteIndex j) {
    if (first == NO_INDEX) first = j;
    else chain_next[last] = j;
    last = j;
}

// Puts items[order[k]] at k for every k, moving each record once; order is used up.
template <class T>
void permute(std::vector<T>& items, std::vector<std::size_t>& order) {
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (order[k] == k) continue;
        T held = std::move(items[k]);
        std::size_t j = k;
        while (order[j] != k) {
            const std::size_t from = order[j];
            items[j] = std::move(items[from]);
            order[j] = j;
            j = from;
        }
        items[j] = std::move(held);
        order[j] = j;
    }
}

// The whole bar (floor) of every item's bar, with the lowest and highest; false when
// a bar is not normalised (then only the comparison sort applies).
template <class T>
bool whole_bars(const std::vector<T>& items, const Fraction& (*bar_of)(const T&), std::vector<std::int64_t>& wholes,
                std::int64_t& lo, std::int64_t& hi) {
    const std::size_t n = items.size();
    wholes.resize(n);
    lo = INT64_MAX;
    hi = INT64_MIN;
    for (std::size_t i = 0; i < n; ++i) {
        const Fraction& f = bar_of(items[i]);
        if (f.denominator <= 0) return false;
        std::int64_t q = f.numerator / f.denominator;
        if (f.numerator % f.denominator < 0) --q;
        wholes[i] = q;
        lo = q < lo ? q : lo;
        hi = q > hi ? q : hi;
    }
    return true;
}

// The indices in bar order, bucketed by whole bar (stable): where each bucket starts
// in `order`, one more entry for the end.
std::vector<std::size_t> bucket_by_whole_bar(const std::vector<std::int64_t>& wholes, std::int64_t lo,
                                             std::uint64_t span, std::vector<std::size_t>& order) {
    const std::size_t n = wholes.size();
    std::vector<std::size_t> start(static_cast<std::size_t>(span) + 2, 0);
    for (std::int64_t w : wholes) ++start[static_cast<std::size_t>(w - lo) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    order.resize(n);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) order[fill[static_cast<std::size_t>(wholes[i] - lo)]++] = i;
    return start;
}

// Sorts order[s, e), the indices of the items within whole bar w, by bar. A bar there
// is w + r/d with 0 <= r < d; r scaled to the lcm of the bucket's denominators is an
// exact integer key. Past 2^31 (or for more than 2^32 items) fractions are compared.
template <class T, class IndexLess>
void sort_whole_bar(const std::vector<T>& items, const Fraction& (*bar_of)(const T&), std::vector<std::size_t>& order,
                    std::size_t s, std::size_t e, std::uint64_t w, std::vector<std::uint64_t>& keys,
                    IndexLess index_less) {
    constexpr std::uint64_t KEY_LIMIT = std::uint64_t{1} << 31;
    std::uint64_t l = 1, last = 1;
    for (std::size_t k = s; k < e && l != 0; ++k) {
        const auto d = static_cast<std::uint64_t>(bar_of(items[order[k]]).denominator);
        if (d == last) continue;
        last = d;
        const std::uint64_t m = d / gcd_u64(l, d);
        l = m <= KEY_LIMIT / l ? l * m : 0;
    }
    if (l == 0 || items.size() > UINT32_MAX) {
        std::sort(order.begin() + s, order.begin() + e, index_less);
        return;
    }
    // r * (l / d) < l <= 2^31 in the high half, the index in the low half.
    keys.clear();
    bool in_order = true;
    for (std::size_t k = s; k < e; ++k) {
        const Fraction& f = bar_of(items[order[k]]);
        const auto d = static_cast<std::uint64_t>(f.denominator);
        const std::uint64_t r = static_cast<std::uint64_t>(f.numerator) - w * d;
        const std::uint64_t key = (r * (l / d)) << 32 | order[k];
        in_order = in_order && (keys.empty() || keys.back() < key);
        keys.push_back(key);
    }
    if (in_order) return;
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = s; k < e; ++k) order[k] = static_cast<std::uint32_t>(keys[k - s]);
}

// Sorts by bar, stable; false when the items were in order already.
template <class T>
bool stable_sort_by_bar(std::vector<T>& items, const Fraction& (*bar_of)(const T&)) {
    auto less = [bar_of](const T& a, const T& b) { return compare(bar_of(a), bar_of(b)) < 0; };
    if (std::is_sorted(items.begin(), items.end(), less)) return false;
    // Sort indices and move each record once: merging the records themselves moves
    // every one of them log n times. The index breaks ties, which keeps it stable.
    const std::size_t n = items.size();
    auto index_less = [&](std::size_t a, std::size_t b) {
        const int c = compare(bar_of(items[a]), bar_of(items[b]));
        return c != 0 ? c < 0 : a < b;
    };
    std::vector<std::size_t> order;
    std::vector<std::int64_t> wholes;
    std::int64_t lo = 0, hi = 0;
    const bool split = whole_bars(items, bar_of, wholes, lo, hi);
    const std::uint64_t span = split ? static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) : 0;
    if (!split || span >= 4 * static_cast<std::uint64_t>(n) + 1024) {
        order.reserve(n);
        for (std::size_t i = 0; i < n; ++i) order.push_back(i);
        std::sort(order.begin(), order.end(), index_less);
    } else {
        // Charts hold a few hundred notes per bar at most: bucket by whole bar first
        // (stable), then sort each bar on its own by integer keys.
        const std::vector<std::size_t> start = bucket_by_whole_bar(wholes, lo, span, order);
        std::vector<std::uint64_t> keys;
        for (std::size_t b = 0; b + 1 < start.size(); ++b) {
            if (start[b + 1] - start[b] < 2) continue;
            sort_whole_bar(items, bar_of, order, start[b], start[b + 1], static_cast<std::uint64_t>(lo) + b, keys,
                           index_less);
        }
    }
    permute(items, order);
    return true;
}

template <class T>
constexpr std::uint8_t variant_index = static_cast<std::uint8_t>(Note(T{}).index());

const Fraction& note_bar(const Note& n) { return bar(n); }
const Fraction& event_bar(const Event& e) { return e.bar; }

// The links finish_notes makes, over notes already in bar order.
class NoteLinker {
public:
    explicit NoteLinker(std::vector<Note>& notes)
        : notes_(notes),
          n_(static_cast<NoteIndex>(notes.size())),
          consumed_(n_, 0),
          chain_next_(n_, NO_INDEX),
          place_of_(n_, 0),
          kind_(n_) {
        find_places();
        places_.resize(place_count_);
    }

    // Out-of-field notes become text events; the others are filed by place.
    void file_notes(std::vector<Event>& events) {
        for (NoteIndex j = 0; j < n_; ++j) {
            if (kind_[j] == OUT_OF_FIELD) {
                consumed_[j] = 1;
                events.push_back(text_event(common(notes_[j])));
                continue;
            }
            PlaceChains& p = places_[place_of_[j]];
            if (kind_[j] == variant_index<TapNote>)
                append_chain(p.tap_first, p.tap_last, chain_next_, j);
            else if (kind_[j] == variant_index<DirectionalNote>)
                append_chain(p.dir_first, p.dir_last, chain_next_, j);
        }
    }

    // Flicks over taps.
    void link_flicks() {
        for (NoteIndex k = 0; k < n_; ++k) {
            if (consumed_[k] || kind_[k] != variant_index<DirectionalNote>) continue;
            NoteIndex t = take_taps(places_[place_of_[k]]);
            if (t != NO_INDEX) std::get_if<DirectionalNote>(&notes_[k])->tap = t;
        }
    }

    // Each in-field step takes the taps and directional notes of its place, and the
    // next step of its channel and kind.
    void link_slides() {
        const std::vector<NoteIndex> next_step = next_steps();
        for (const auto& step : steps_) {
            const NoteIndex l = step.first;
            if (consumed_[l]) continue;
            auto* s = std::get_if<SlideStep>(&notes_[l]);
            if (s->head == NO_INDEX) s->head = l;
            PlaceChains& p = places_[place_of_[l]];
            NoteIndex t = take_taps(p);
            if (t != NO_INDEX) s->tap = t;
            for (NoteIndex d = p.dir_first; d != NO_INDEX; d = chain_next_[d]) {
                consumed_[d] = 1;
                s->directional = d;
                NoteIndex dt = std::get<DirectionalNote>(notes_[d]).tap;
                if (dt != NO_INDEX) s->tap = dt;
            }
            p.dir_first = p.dir_last = NO_INDEX;
            if (s->note_type != step_type::END && next_step[l] != NO_INDEX) {
                s->next = next_step[l];
                std::get<SlideStep>(notes_[next_step[l]]).head = s->head;
            }
        }
    }

    void list_active(std::vector<NoteIndex>& active) const {
        active.clear();
        active.reserve(n_);
        for (NoteIndex j = 0; j < n_; ++j)
            if (!consumed_[j]) active.push_back(j);
    }

private:
    // The kind of a note (its alternative) in kind_, or this for an out-of-field note:
    // the passes scan kind_ instead of the notes themselves.
    static constexpr std::uint8_t OUT_OF_FIELD = 0xFF;

    std::vector<Note>& notes_;
    const NoteIndex n_;
    std::vector<char> consumed_;
    std::vector<NoteIndex> chain_next_;
    std::vector<std::uint32_t> place_of_;
    std::uint32_t place_count_ = 0;
    std::vector<std::uint8_t> kind_;
    // In-field slide steps in index order with their channel class (channel, guide).
    std::vector<std::pair<NoteIndex, std::uint64_t>> steps_;
    std::vector<PlaceChains> places_;

    static Event text_event(const NoteCommon& c) {
        Event e;
        e.bar = c.bar;
        e.text = c.lane == SKILL_LANE                 ? SKILL_TEXT
                 : c.note_type == FEVER_CHANCE_TYPE ? FEVER_CHANCE_TEXT
                                                    : SUPER_FEVER_TEXT;
        return e;
    }

    // Places: notes sorted by bar share a place only within a run of equal bars, so
    // each run is grouped by (lane, width) on its own; no per-note allocation.
    void find_places() {
        std::vector<NoteIndex> group;
        for (NoteIndex a = 0; a < n_;) {
            const Fraction& at = bar(notes_[a]);
            NoteIndex b = a + 1;
            while (b < n_ && bar(notes_[b]) == at) ++b;
            classify_run(a, b, group);
            place_run(group);
            a = b;
        }
    }

    // The kinds of notes [a, b) and their in-field ones in `group`; the steps noted.
    void classify_run(NoteIndex a, NoteIndex b, std::vector<NoteIndex>& group) {
        group.clear();
        for (NoteIndex j = a; j < b; ++j) {
            const NoteCommon& c = common(notes_[j]);
            if (c.lane < FIELD_FIRST_LANE || c.lane > FIELD_LAST_LANE) {
                kind_[j] = OUT_OF_FIELD;
                continue;
            }
            group.push_back(j);
            kind_[j] = static_cast<std::uint8_t>(notes_[j].index());
            if (const auto* st = std::get_if<SlideStep>(&notes_[j])) {
                steps_.emplace_back(j, static_cast<std::uint64_t>(static_cast<std::uint32_t>(st->channel)) << 1 |
                                           (st->is_guide ? 1u : 0u));
            }
        }
    }

    // One place per (lane, width) among the in-field notes of one bar.
    void place_run(std::vector<NoteIndex>& group) {
        auto key = [&](NoteIndex j) {
            const NoteCommon& c = common(notes_[j]);
            return std::pair(c.lane, c.width);
        };
        if (group.size() > 1) {
            std::sort(group.begin(), group.end(),
                      [&](NoteIndex x, NoteIndex y) { return key(x) != key(y) ? key(x) < key(y) : x < y; });
        }
        for (std::size_t k = 0; k < group.size(); ++k) {
            if (k == 0 || key(group[k]) != key(group[k - 1])) ++place_count_;
            place_of_[group[k]] = place_count_ - 1;
        }
    }

    // Consumes the whole tap chain of a place; returns the last tap, or NO_INDEX.
    NoteIndex take_taps(PlaceChains& p) {
        NoteIndex last = NO_INDEX;
        for (NoteIndex t = p.tap_first; t != NO_INDEX; t = chain_next_[t]) {
            consumed_[t] = 1;
            last = t;
        }
        p.tap_first = p.tap_last = NO_INDEX;
        return last;
    }

    // The next step of each in-field slide step: the following in-field step of the
    // same channel and kind. Slide steps are only ever consumed for being out of
    // field, so this can be found up front.
    std::vector<NoteIndex> next_steps() const {
        std::vector<NoteIndex> next_step(n_, NO_INDEX);
        std::unordered_map<std::uint64_t, NoteIndex> later;
        for (std::size_t k = steps_.size(); k-- > 0;) {
            const auto [j, cls] = steps_[k];
            if (consumed_[j]) continue;
            auto [it, inserted] = later.try_emplace(cls, j);
            if (!inserted) {
                next_step[j] = it->second;
                it->second = j;
            }
        }
        return next_step;
    }
};

}  // namespace

void finish_notes(Score& score) {
    if (score.notes.size() >= static_cast<std::size_t>(NO_INDEX)) fail_check("too many notes");
    stable_sort_by_bar(score.notes, &note_bar);
    NoteLinker linker(score.notes);
    linker.file_notes(score.events);
    linker.link_flicks();
    linker.link_slides();
    linker.list_active(score.active_notes);
}

void finish_events(Score& score) {
    std::vector<Event>& events = score.events;
    stable_sort_by_bar(events, &event_bar);
    events.erase(std::unique(events.begin(), events.end()), events.end());
}

}  // namespace qs
