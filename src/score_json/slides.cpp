#include "score_json/slides.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "score_json/codes.h"
#include "score_json/flat_map.h"

namespace qs::chart_json {

namespace {

using Chain = std::vector<std::size_t>;  // indices into the sorted notes

constexpr int SLIDE_CHANNELS = 36;

// A tap type the drawing treats as an ordinary tap, kept for the skipped ticks a
// slide moves aside.
constexpr std::int32_t SKIPPED_TICK_TAP_TYPE = 3;

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

std::int32_t flick_type(const RawNote& n) {
    if (n.direction == direction_code::LEFT) return directional_type::FLICK_LEFT;
    if (n.direction == direction_code::RIGHT) return directional_type::FLICK_RIGHT;
    return directional_type::FLICK;
}

// The step_type of the note at place i of a filtered chain of `count` notes.
std::int32_t step_kind(const RawNote& n, std::size_t i, std::size_t count) {
    using namespace base_code;
    if (i + 1 == count) return step_type::END;
    if (in(n.base_type, {END, FLICK, TRACE_END, HIDDEN_END, GUIDE_END})) return step_type::END;
    if (in(n.base_type, {START, TAP_START, HIDDEN_START, GUIDE_START})) return step_type::START;
    if (in(n.base_type, {INVISIBLE_RELAY, HIDDEN_RELAY})) return step_type::INVISIBLE_RELAY;
    if (n.category == category_code::INVISIBLE_RELAY) return step_type::INVISIBLE_RELAY;
    return step_type::RELAY;
}

bool has_flick(const RawNote& n) { return n.base_type == base_code::FLICK || n.category == category_code::FLICK; }

// Base codes that put a tap of their own on a slide step.
bool has_step_tap(const RawNote& n) {
    using namespace base_code;
    return in(n.base_type, {TAP_START, HIDDEN_START, TRACE_END, HIDDEN_END});
}

// The notes, their chains and the position sets the rules below test.
class NoteBuilder {
public:
    std::vector<RawNote> raw;  // by (ticks, lane start, id)
    std::vector<Chain> chains;
    std::vector<std::size_t> singles;
    FlatSet<Position, PositionHash> chain_positions;
    FlatSet<Position, PositionHash> single_positions;
    FlatSet<Position, PositionHash> critical_starts;
    FlatSet<Spot, SpotHash> spot_marks;

    void read(std::vector<RawNote> notes, const TickMap& ticks) {
        raw = std::move(notes);
        auto before = [](const RawNote& a, const RawNote& b) {
            if (a.ticks != b.ticks) return a.ticks < b.ticks;
            if (a.lane_start != b.lane_start) return a.lane_start < b.lane_start;
            return a.id < b.id;
        };
        // Charts usually list their notes in this order already: one pass tells.
        if (!std::is_sorted(raw.begin(), raw.end(), before)) std::stable_sort(raw.begin(), raw.end(), before);
        for (RawNote& n : raw) n.bar = ticks.bar_at(n.ticks);
    }

    // Chains from each note with a next and no previous, along the ids; then the
    // linked notes no chain reached, one chain each; the rest are singles.
    void build_chains() {
        // Each id's note (the last one holding it) and whether a chain took the id.
        struct IdEntry {
            std::size_t index = 0;
            bool visited = false;
        };
        FlatMap<std::int64_t, IdEntry, IdHash> by_id(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) by_id[raw[i].id].index = i;
        // Every note's id is in by_id.
        auto entry = [&](std::size_t i) -> IdEntry& { return *by_id.find(raw[i].id); };
        auto visit = [&](std::size_t i) { return !std::exchange(entry(i).visited, true); };

        for (std::size_t i = 0; i < raw.size(); ++i) {
            const RawNote& n = raw[i];
            if (n.next_id == -1 || n.previous_id != -1 || entry(i).visited) continue;
            Chain chain;
            std::size_t cur = i;
            while (visit(cur)) {
                chain.push_back(cur);
                std::int64_t next = raw[cur].next_id;
                if (next == -1) break;
                const IdEntry* it = by_id.find(next);
                if (it == nullptr) break;
                cur = it->index;
            }
            chains.push_back(std::move(chain));
        }
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const RawNote& n = raw[i];
            if (n.previous_id == -1 && n.next_id == -1) continue;
            if (visit(i)) chains.push_back({i});
        }
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (!entry(i).visited) singles.push_back(i);
    }

    // The chain without tick-like notes closer than 2 ticks to the tick-like note
    // after them; the last note always stays.
    Chain filtered(const Chain& chain) const {
        Chain out;
        out.reserve(chain.size());
        for (std::size_t j = 0; j < chain.size(); ++j) {
            if (j + 1 < chain.size()) {
                const RawNote& a = raw[chain[j]];
                const RawNote& b = raw[chain[j + 1]];
                if (tick_like(a) && tick_like(b)) {
                    std::uint64_t diff = a.ticks > b.ticks
                                             ? static_cast<std::uint64_t>(a.ticks) - static_cast<std::uint64_t>(b.ticks)
                                             : static_cast<std::uint64_t>(b.ticks) - static_cast<std::uint64_t>(a.ticks);
                    if (diff < 2) continue;
                }
            }
            out.push_back(chain[j]);
        }
        return out;
    }

    // A hidden start at a single note's position, through to a critical hidden end.
    bool critical_chain(const Chain& chain) const {
        if (chain.empty()) return false;
        const RawNote& first = raw[chain.front()];
        const RawNote& last = raw[chain.back()];
        return first.base_type == base_code::HIDDEN_START && last.base_type == base_code::HIDDEN_END &&
               last.category == category_code::CRITICAL_END && single_positions.contains(position_of(first));
    }

    void fill_position_sets(const std::vector<Chain>& filtered_chains) {
        chain_positions.reserve(raw.size() - singles.size());
        single_positions.reserve(singles.size());
        spot_marks.reserve(raw.size());
        for (const auto& chain : chains)
            for (std::size_t i : chain) chain_positions.insert(position_of(raw[i]));
        for (const auto& chain : filtered_chains) mark_chain_spots(chain);
        for (std::size_t i : singles) {
            spot_marks.insert(spot_of(raw[i]));
            single_positions.insert(position_of(raw[i]));
        }
        for (const auto& chain : chains)
            if (critical_chain(chain)) critical_starts.insert(position_of(raw[chain.front()]));
    }

private:
    // The spots of a filtered chain's notes that show a tap or a flick.
    void mark_chain_spots(const Chain& chain) {
        const bool has_line = std::any_of(chain.begin(), chain.end(),
                                          [&](std::size_t i) { return raw[i].line_type != line_code::STRAIGHT; });
        for (std::size_t j = 0; j < chain.size(); ++j) {
            const RawNote& e = raw[chain[j]];
            if (skipped_tick(e)) continue;
            const bool relay = step_kind(e, j, chain.size()) == step_type::RELAY;
            bool mark = (has_line && relay) ? (tick_like(e) || has_flick(e)) : has_flick(e);
            if (!mark) mark = has_step_tap(e) || (in(e.base_type, {base_code::END, base_code::START}) && e.critical);
            if (mark) spot_marks.insert(spot_of(e));
        }
    }
};

NoteCommon common_at(const RawNote& n, std::int32_t type) {
    NoteCommon c;
    if (std::fabs(n.speed - 1.0) > 0.0001) c.speed = n.speed;
    c.bar = n.bar;
    c.lane = lane_of(n);
    c.width = width_of(n);
    c.note_type = type;
    return c;
}

NoteIndex push_note(Score& score, Note note) {
    auto index = static_cast<NoteIndex>(score.notes.size());
    score.notes.push_back(std::move(note));
    return index;
}

NoteIndex push_tap(Score& score, const NoteCommon& at, std::int32_t type) {
    TapNote t;
    static_cast<NoteCommon&>(t) = at;
    t.note_type = type;
    return push_note(score, t);
}

NoteIndex push_directional(Score& score, const NoteCommon& at, std::int32_t type, NoteIndex tap) {
    DirectionalNote d;
    static_cast<NoteCommon&>(d) = at;
    d.note_type = type;
    d.tap = tap;
    return push_note(score, d);
}

// Lane start for a skipped tick whose spot is taken: the nearest free one.
void relocate(RawNote& e, FlatSet<Spot, SpotHash>& marks) {
    Spot spot = spot_of(e);
    if (marks.insert(spot)) return;
    const std::int32_t width = width_of(e);
    std::vector<std::int32_t> candidates;
    if (span_of(e) < 12) {
        for (std::int32_t c = 0; c <= 12 - width; ++c) candidates.push_back(c);
    } else {
        candidates.push_back(0);
    }
    const std::int64_t start = e.lane_start;
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::int32_t a, std::int32_t b) {
        std::int64_t da = a > start ? a - start : start - a;
        std::int64_t db = b > start ? b - start : start - b;
        return da < db;
    });
    for (std::int32_t c : candidates) {
        if (marks.insert(Spot{e.ticks, c + 2})) {
            e.lane_start = c;
            e.lane_end = c + width - 1;
            return;
        }
    }
}

// Each slide takes the lowest channel free before it starts, else the one that frees
// first.
class SlideChannels {
public:
    SlideChannels() { std::fill(std::begin(end_), std::end(end_), -std::numeric_limits<double>::infinity()); }

    int take(double start, double end) {
        int channel = -1;
        for (int c = 0; c < SLIDE_CHANNELS; ++c) {
            if (end_[c] < start) {
                channel = c;
                break;
            }
        }
        if (channel < 0) {
            channel = 0;
            for (int c = 1; c < SLIDE_CHANNELS; ++c)
                if (end_[c] < end_[channel]) channel = c;
        }
        end_[channel] = std::max(end_[channel], end);
        return channel;
    }

private:
    double end_[SLIDE_CHANNELS];  // the last tick of each channel's slides so far
};

// What the slide as a whole decides for its steps.
struct SlideFacts {
    int channel = 0;
    bool guide = false;
    bool critical = false;
};

// The notes attached to one slide step.
struct Attached {
    NoteIndex tap = NO_INDEX;
    NoteIndex directional = NO_INDEX;
    bool guide_tap = false;  // a critical guide note: also a tap of its own after the slide
};

// The tap type of a step with a tap of its own (has_step_tap).
std::int32_t step_tap_type(const RawNote& e) {
    std::int32_t type;
    if (e.category == category_code::TRACE)
        type = tap_type::TRACE;
    else if (e.base_type == base_code::TAP_START)
        type = tap_type::TAP;
    else if (e.base_type == base_code::TRACE_END)
        type = tap_type::TRACE;
    else
        type = tap_type::HIDDEN;
    return tap_type::with_critical(type, e.critical);
}

// The tap or flick of the step of note e (place i, kind k), then its curve.
Attached attach_to_step(Score& score, const RawNote& e, std::size_t i, std::int32_t k, const SlideFacts& slide,
                        const NoteCommon& at) {
    using namespace base_code;
    Attached a;
    const bool relay = k == step_type::RELAY;
    if (slide.guide && e.critical && in(e.base_type, {GUIDE_START, GUIDE_END})) {
        a.tap = push_tap(score, at, tap_type::CRITICAL_HIDDEN);
        a.guide_tap = true;
    } else if (i == 0 && slide.critical && in(e.base_type, {HIDDEN_START, HIDDEN_END})) {
        a.tap = push_tap(score, at, tap_type::with_critical(tap_type::HIDDEN, e.critical));
    } else if (relay && skipped_tick(e)) {
        a.tap = push_tap(score, at, SKIPPED_TICK_TAP_TYPE);
    } else if (relay && e.base_type == TICK && e.category != category_code::FLICK) {
        // a visible relay on a plain tick: nothing attached
    } else if (has_flick(e)) {
        if (e.critical) a.tap = push_tap(score, at, tap_type::CRITICAL);
        a.directional = push_directional(score, at, flick_type(e), a.tap);
    } else if (has_step_tap(e)) {
        a.tap = push_tap(score, at, step_tap_type(e));
    } else if (in(e.base_type, {END, START}) && e.critical) {
        a.tap = push_tap(score, at, tap_type::CRITICAL);
    }
    if (e.line_type == line_code::CURVE_OUT)
        a.directional = push_directional(score, at, directional_type::CURVE_OUT, a.tap);
    else if (e.line_type == line_code::CURVE_IN)
        a.directional = push_directional(score, at, directional_type::CURVE_IN, a.tap);
    return a;
}

// One filtered chain as a slide: its steps, each followed by what is attached to
// it, then the taps of its critical guide notes.
void build_slide(Score& score, NoteBuilder& b, const Chain& chain, const SlideFacts& slide) {
    std::vector<RawNote> guide_taps;
    NoteIndex head = NO_INDEX;
    NoteIndex previous = NO_INDEX;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        RawNote e = b.raw[chain[i]];
        const std::int32_t k = step_kind(e, i, chain.size());
        if (k == step_type::RELAY && skipped_tick(e)) relocate(e, b.spot_marks);

        const NoteCommon at = common_at(e, k);
        SlideStep step;
        static_cast<NoteCommon&>(step) = at;
        step.channel = slide.channel;
        step.is_guide = slide.guide;
        const NoteIndex step_index = push_note(score, step);
        score.active_notes.push_back(step_index);
        if (head == NO_INDEX) head = step_index;
        if (previous != NO_INDEX) std::get<SlideStep>(score.notes[previous]).next = step_index;
        previous = step_index;

        const Attached attached = attach_to_step(score, e, i, k, slide, at);
        if (attached.guide_tap) guide_taps.push_back(e);
        SlideStep& s = std::get<SlideStep>(score.notes[step_index]);
        s.head = head;
        s.tap = attached.tap;
        s.directional = attached.directional;
    }
    for (const RawNote& e : guide_taps) {
        if (b.single_positions.contains(position_of(e))) continue;
        const NoteCommon at = common_at(e, tap_type::CRITICAL_HIDDEN);
        score.active_notes.push_back(push_tap(score, at, tap_type::CRITICAL_HIDDEN));
    }
}

void build_slides(Score& score, NoteBuilder& b, const std::vector<Chain>& filtered_chains) {
    SlideChannels channels;
    for (const Chain& chain : filtered_chains) {
        if (chain.empty()) continue;
        SlideFacts slide;
        slide.channel = channels.take(static_cast<double>(b.raw[chain.front()].ticks),
                                      static_cast<double>(b.raw[chain.back()].ticks));
        slide.guide = std::any_of(chain.begin(), chain.end(), [&](std::size_t i) {
            const RawNote& n = b.raw[i];
            return n.category == category_code::GUIDE ||
                   in(n.base_type, {base_code::GUIDE_START, base_code::GUIDE_END});
        });
        slide.critical = b.critical_chain(chain);
        build_slide(score, b, chain, slide);
    }
}

// The tap type of a single note: `adjusted` gives the type a flick or plain tap
// takes (which a chain at its place makes ordinary, unless a critical slide starts
// there), otherwise the plain type a trace flick takes.
std::int32_t single_tap_type(const NoteBuilder& b, const RawNote& n, bool adjusted) {
    using namespace base_code;
    const bool crit = n.critical;
    if (n.category == category_code::TRACE || in(n.base_type, {TRACE_FLICK, TRACE_END}))
        return tap_type::with_critical(tap_type::TRACE, crit);
    std::int32_t t;
    if (in(n.base_type, {END, START, TAP_START}) || (adjusted && n.base_type == FLICK))
        t = tap_type::with_critical(tap_type::TAP, crit);
    else if (in(n.base_type, {HIDDEN_START, HIDDEN_END}))
        t = tap_type::with_critical(tap_type::HIDDEN, crit);
    else
        t = tap_type::TAP;
    if (!adjusted) return t;
    const Position pos = position_of(n);
    if (!b.critical_starts.contains(pos) && b.chain_positions.contains(pos)) {
        if (t == tap_type::CRITICAL) t = tap_type::TAP;
        if (t == tap_type::CRITICAL_HIDDEN) t = tap_type::HIDDEN;
    }
    return t;
}

void build_singles(Score& score, const NoteBuilder& b) {
    for (std::size_t i : b.singles) {
        const RawNote& n = b.raw[i];
        const NoteCommon at = common_at(n, 0);
        if (has_flick(n)) {
            NoteIndex tap = push_tap(score, at, single_tap_type(b, n, true));
            score.active_notes.push_back(push_directional(score, at, flick_type(n), tap));
        } else if (n.base_type == base_code::TRACE_FLICK || n.category == category_code::TRACE_FLICK) {
            const std::int32_t u = single_tap_type(b, n, false);
            NoteIndex tap = push_tap(score, at, u);
            if (tap_type::is_trace(u) || n.direction == direction_code::LEFT || n.direction == direction_code::RIGHT)
                score.active_notes.push_back(push_directional(score, at, flick_type(n), tap));
            else
                score.active_notes.push_back(tap);
        } else {
            score.active_notes.push_back(push_tap(score, at, single_tap_type(b, n, true)));
        }
    }
}

void order_active_notes(Score& score) {
    struct Key {
        Fraction bar;
        std::int32_t lane;
        NoteIndex index;
    };
    std::vector<Key> keys;
    keys.reserve(score.active_notes.size());
    for (NoteIndex i : score.active_notes) {
        const NoteCommon& c = common(score.notes[i]);
        keys.push_back(Key{c.bar, c.lane, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        int c = compare(a.bar, b.bar);
        if (c != 0) return c < 0;
        return a.lane < b.lane;
    });
    for (std::size_t i = 0; i < keys.size(); ++i) score.active_notes[i] = keys[i].index;
}

}  // namespace

void build_notes(Score& score, std::vector<RawNote> notes, const TickMap& ticks) {
    score.notes.reserve(score.notes.size() + notes.size());
    score.active_notes.reserve(score.active_notes.size() + notes.size());
    NoteBuilder builder;
    builder.read(std::move(notes), ticks);
    builder.build_chains();
    std::vector<Chain> filtered_chains;
    filtered_chains.reserve(builder.chains.size());
    for (const auto& chain : builder.chains) filtered_chains.push_back(builder.filtered(chain));
    builder.fill_position_sets(filtered_chains);

    build_slides(score, builder, filtered_chains);
    build_singles(score, builder);
    order_active_notes(score);
}

}  // namespace qs::chart_json
