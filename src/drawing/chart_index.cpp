#include "drawing/chart_index.h"

#include <algorithm>
#include <variant>

#include "drawing/text_forms.h"

namespace qs {

namespace {

// The step the visibility walk of a slide step starts from: its head.
NoteIndex walk_start(const std::vector<Note>& notes, NoteIndex v) {
    const auto& s = std::get<SlideStep>(notes[v]);
    if (s.head < notes.size() && std::holds_alternative<SlideStep>(notes[s.head])) return s.head;
    return v;
}

// Calls fn(bar) for every step of the slide that the visibility walk tests (the
// steps a slide passes through are passed over); fn returns true to stop.
template <class Fn>
void walk_tested(const std::vector<Note>& notes, NoteIndex head, Fn fn) {
    std::size_t budget = notes.size();  // links never cycle; this only bounds a damaged chart
    NoteIndex cur = head;
    while (cur < notes.size() && budget-- > 0) {
        const Note& n = notes[cur];
        if (!passes_through(notes, n) && fn(bar(n))) return;
        const auto* s = std::get_if<SlideStep>(&n);
        if (s == nullptr) return;
        cur = s->next;
    }
}

// What the walks of a slide find from each note on, over the links that follow it:
// computed once per note, where walking from every head would cost the length of the
// chain each time (slides stacked on the same steps share one long chain).
class ChainMemo {
public:
    explicit ChainMemo(const std::vector<Note>& notes) : notes_(notes) {}

    // The extent walk_tested gives from `head`.
    struct Extent {
        bool tested = false;
        Fraction lo, hi;
    };
    Extent extent(NoteIndex head) {
        if (state_.empty()) state_.assign(notes_.size(), UNKNOWN);
        Extent tail;
        if (follow(head, tail)) {
            Extent e;
            walk_tested(notes_, head, [&](const Fraction& q) {
                add(e, q);
                return false;
            });
            return e;
        }
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            const Note& n = notes_[*it];
            if (!passes_through(notes_, n)) add(tail, bar(n));
            state_[*it] = DONE + extents_.size();
            extents_.push_back(tail);
        }
        return tail;
    }

private:
    // A note's state; DONE + k when its answer is extents_[k] (only the notes of the
    // chains walked have one, where an answer per note would be most of the work).
    static constexpr std::size_t UNKNOWN = 0, OPEN = 1, DAMAGED = 2, DONE = 3;

    static void add(Extent& e, const Fraction& q) {
        if (!e.tested) {
            e.lo = q;
            e.hi = q;
            e.tested = true;
        } else {
            if (q < e.lo) e.lo = q;
            if (q > e.hi) e.hi = q;
        }
    }

    // Collects into path_ the notes from `from` on that have no answer yet, and sets
    // `tail` to the answer of the first that has one. True when the links lead back
    // into themselves (then path_ is marked damaged).
    bool follow(NoteIndex from, Extent& tail) {
        path_.clear();
        for (NoteIndex cur = from; cur < notes_.size();) {
            if (state_[cur] >= DONE) {
                tail = extents_[state_[cur] - DONE];
                return false;
            }
            if (state_[cur] != UNKNOWN) {
                for (NoteIndex i : path_) state_[i] = DAMAGED;
                return true;
            }
            state_[cur] = OPEN;
            path_.push_back(cur);
            const auto* s = std::get_if<SlideStep>(&notes_[cur]);
            if (s == nullptr) break;
            cur = s->next;
        }
        return false;
    }

    const std::vector<Note>& notes_;
    std::vector<std::size_t> state_;
    std::vector<Extent> extents_;
    std::vector<NoteIndex> path_;
};

// The stretches and relay markers walk_slide draws from `first`, counted link by link
// without drawing: each link walked is at most one stretch and one marker. A walk
// goes on past a reached step with a next unless the step ends the slide.
class WalkMemo {
public:
    explicit WalkMemo(const std::vector<Note>& notes) : notes_(notes) {}

    ChartIndex::Walk walk(NoteIndex first) {
        const auto* step = first < notes_.size() ? std::get_if<SlideStep>(&notes_[first]) : nullptr;
        if (step == nullptr || linked(notes_, step->next) == nullptr) return {};
        if (links_.empty()) {
            links_.assign(notes_.size(), UNKNOWN);
            relays_.resize(notes_.size());
        }
        const NoteIndex next = step->next;
        fill(next);
        return {links_[next] + 1, relays_[next]};
    }

private:
    static constexpr std::uint64_t UNKNOWN = ~std::uint64_t{0}, OPEN = UNKNOWN - 1;

    bool goes_on(const Note& n) const {
        const auto* s = std::get_if<SlideStep>(&n);
        return s != nullptr && linked(notes_, s->next) != nullptr &&
               (passes_through(notes_, n) || s->note_type != step_type::END);
    }

    // links_[r]: the links walked on from a reached note r; relays_[r]: the relays
    // among r and the notes reached after it.
    void fill(NoteIndex from) {
        path_.clear();
        std::uint64_t links = 0, relays = 0;
        for (NoteIndex cur = from;;) {
            if (links_[cur] == OPEN) {  // links that lead back: as long as the walk's bound
                links = notes_.size() + 1;
                relays = notes_.size() + 1;
                break;
            }
            if (links_[cur] != UNKNOWN) {
                links = links_[cur] + 1;
                relays = relays_[cur];
                break;
            }
            links_[cur] = OPEN;
            path_.push_back(cur);
            if (!goes_on(notes_[cur])) {
                links = 0;
                relays = 0;
                break;
            }
            cur = std::get<SlideStep>(notes_[cur]).next;
        }
        // `links` and `relays` now hold what the walk finds after the last note of path_.
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            const bool last = it == path_.rbegin();
            const std::uint64_t own_relay = note_type(notes_[*it]) == step_type::RELAY ? 1 : 0;
            if (last && !goes_on(notes_[*it])) {
                links_[*it] = 0;
                relays_[*it] = own_relay;
            } else if (last) {
                links_[*it] = links;
                relays_[*it] = own_relay + relays;
            } else {
                links_[*it] = links_[*(it - 1)] + 1;
                relays_[*it] = own_relay + relays_[*(it - 1)];
            }
        }
    }

    const std::vector<Note>& notes_;
    std::vector<std::uint64_t> links_;
    std::vector<std::uint64_t> relays_;
    std::vector<NoteIndex> path_;
};

}  // namespace

// Whether `b` is at most 1/16 after `a` (the gap within which event labels merge).
bool near_after(const Fraction& a, const Fraction& b) {
    return compare(Exact(b) - Exact(a), Exact(Fraction::raw(1, 16))) <= 0;
}

namespace {

// Tick kinds per position, and the slides with the positions of their steps.
void index_notes(ChartIndex& index, const std::vector<Note>& notes, const std::vector<NoteIndex>& active) {
    const std::size_t n = active.size();
    index.ticks.assign(n, TickKind::none);
    std::vector<std::uint32_t> slide_of_head(notes.size(), NO_POSITION);
    ChainMemo chains(notes);
    WalkMemo walks(notes);
    // Each active slide step's slide and position, in position order; sorted by slide below.
    std::vector<std::uint32_t> step_slide, step_position;
    for (std::size_t i = 0; i < n; ++i) {
        const NoteIndex idx = active[i];
        if (idx >= notes.size()) {
            index.active_sorted = false;
            continue;
        }
        const Note& note = notes[idx];
        index.ticks[i] = tick_kind(notes, note);
        if (i > 0 && active[i - 1] < notes.size() && bar(notes[active[i - 1]]) > bar(note)) {
            index.active_sorted = false;
        }
        if (!std::holds_alternative<SlideStep>(note)) continue;
        const NoteIndex head = walk_start(notes, idx);
        std::uint32_t id = slide_of_head[head];
        if (id == NO_POSITION) {
            id = static_cast<std::uint32_t>(index.slides.size());
            slide_of_head[head] = id;
            ChartIndex::Slide slide;
            slide.head = head;
            const ChainMemo::Extent extent = chains.extent(head);
            slide.tested = extent.tested;
            slide.lo = extent.lo;
            slide.hi = extent.hi;
            index.slides.push_back(std::move(slide));
        }
        ChartIndex::Slide& slide = index.slides[id];
        step_slide.push_back(id);
        step_position.push_back(static_cast<std::uint32_t>(i));
        ++slide.steps;
        if (note_type(note) == step_type::RELAY) ++slide.relays;
        // Each start among the steps draws the slide from there on.
        if (note_type(note) == step_type::START) {
            const ChartIndex::Walk w = walks.walk(idx);
            slide.drawn.links += w.links;
            slide.drawn.relays += w.relays;
        }
    }
    std::vector<std::uint32_t> fill(index.slides.size());
    std::uint32_t offset = 0;
    for (std::uint32_t id = 0; id < index.slides.size(); ++id) {
        ChartIndex::Slide& slide = index.slides[id];
        slide.first_step = offset;
        fill[id] = offset;
        offset += slide.steps;
    }
    index.slide_steps.resize(offset);
    for (std::size_t k = 0; k < step_slide.size(); ++k) index.slide_steps[fill[step_slide[k]]++] = step_position[k];
    for (std::uint32_t id = 0; id < index.slides.size(); ++id) {
        if (index.slides[id].tested) index.slides_by_lo.push_back(id);
    }
    std::stable_sort(index.slides_by_lo.begin(), index.slides_by_lo.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return index.slides[a].lo < index.slides[b].lo; });
}

void index_next_labelled(ChartIndex& index, const std::vector<Note>& notes, const std::vector<NoteIndex>& active) {
    const std::size_t n = active.size();
    // Next labelled note with a greater bar, from the right; equal bars share an answer.
    index.next_labelled.assign(n, NO_POSITION);
    std::vector<std::uint32_t> next_raw(n, NO_POSITION);
    std::uint32_t last = NO_POSITION;
    for (std::size_t i = n; i-- > 0;) {
        next_raw[i] = last;
        if (index.ticks[i] == TickKind::labelled) last = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = n; i-- > 0;) {
        if (active[i] >= notes.size()) continue;
        const Fraction& p = bar(notes[active[i]]);
        std::uint32_t j = next_raw[i];
        while (j != NO_POSITION) {
            const int cmp = compare(bar(notes[active[j]]), p);
            if (cmp > 0) break;
            j = cmp == 0 ? index.next_labelled[j] : next_raw[j];
        }
        index.next_labelled[i] = j;
    }
}

// The events in bar order, which of them group with the one before, the speed texts.
void index_events(ChartIndex& index, const std::vector<Event>& events) {
    for (std::size_t i = 1; i < events.size(); ++i) {
        if (events[i - 1].bar > events[i].bar) index.events_sorted = false;
    }
    index.events_by_bar.reserve(events.size());
    for (const Event& e : events) index.events_by_bar.push_back(&e);
    if (!index.events_sorted) {
        std::stable_sort(index.events_by_bar.begin(), index.events_by_bar.end(),
                         [](const Event* a, const Event* b) { return a->bar < b->bar; });
    }
    index.previous_flag.assign(index.events_by_bar.size(), NO_POSITION);
    index.near_previous_flag.assign(index.events_by_bar.size(), false);
    index.speed_texts.resize(index.events_by_bar.size());
    std::uint32_t previous = NO_POSITION;
    for (std::uint32_t i = 0; i < index.events_by_bar.size(); ++i) {
        const Event& e = *index.events_by_bar[i];
        if (e.speed) {
            index.speed_texts[i] = format_number(*e.speed);
            continue;
        }
        if (previous != NO_POSITION) {
            index.previous_flag[i] = previous;
            index.near_previous_flag[i] = near_after(index.events_by_bar[previous]->bar, e.bar);
        }
        previous = i;
    }
}

}  // namespace

ChartIndex build_chart_index(const Score& score, const Lyric* lyric) {
    ChartIndex index;
    index_notes(index, score.notes, score.active_notes);
    index_next_labelled(index, score.notes, score.active_notes);
    index_events(index, score.events);
    if (lyric != nullptr) {
        index.words_by_bar.resize(lyric->words.size());
        for (std::uint32_t i = 0; i < index.words_by_bar.size(); ++i) index.words_by_bar[i] = i;
        std::stable_sort(index.words_by_bar.begin(), index.words_by_bar.end(), [&](std::uint32_t a, std::uint32_t b) {
            return lyric->words[a].bar < lyric->words[b].bar;
        });
    }
    return index;
}

// Positions in active_notes handled by the column, in list order.
const std::vector<std::uint32_t>& select_notes(const Score& score, const ChartIndex& index, SlideSweep& sweep,
                                               std::int64_t start, std::int64_t end) {
    const std::vector<Note>& notes = score.notes;
    const std::vector<NoteIndex>& active = score.active_notes;
    const Fraction lo = from_integer(start - 1);
    const Fraction hi = from_integer(end + 1);
    std::vector<std::uint32_t>& chosen = sweep.chosen;
    chosen.clear();

    std::size_t first = 0;
    std::size_t last = active.size();
    if (index.active_sorted) {
        const auto below = [&](const Fraction& limit) { return [&](NoteIndex i) { return bar(notes[i]) < limit; }; };
        const auto from = std::partition_point(active.begin(), active.end(), below(lo));
        first = static_cast<std::size_t>(from - active.begin());
        last = static_cast<std::size_t>(std::partition_point(from, active.end(), below(hi)) - active.begin());
    }
    for (std::size_t i = first; i < last; ++i) {
        if (active[i] >= notes.size()) continue;
        const Note& note = notes[active[i]];
        if (std::holds_alternative<SlideStep>(note)) continue;
        // In order, the searches above have kept exactly the notes in range.
        if (index.active_sorted || (lo <= bar(note) && bar(note) < hi)) {
            chosen.push_back(static_cast<std::uint32_t>(i));
        }
    }

    // Slides that may reach the column: their extents overlap it.
    if (start < sweep.start || end < sweep.end) {
        sweep.next = 0;
        sweep.open.clear();
    }
    sweep.start = start;
    sweep.end = end;
    while (sweep.next < index.slides_by_lo.size() && index.slides[index.slides_by_lo[sweep.next]].lo < hi) {
        sweep.open.push_back(index.slides_by_lo[sweep.next++]);
    }
    std::erase_if(sweep.open, [&](std::uint32_t id) { return index.slides[id].hi < lo; });
    const std::size_t before = chosen.size();
    for (std::uint32_t id : sweep.open) {
        const ChartIndex::Slide& slide = index.slides[id];
        if (slide_reaches(notes, slide.head, start, end)) {
            const auto steps = index.slide_steps.begin() + slide.first_step;
            chosen.insert(chosen.end(), steps, steps + slide.steps);
        }
    }
    // The notes came in position order; the slides' steps (no position is in both) are
    // put in order on their own and merged in.
    if (chosen.size() != before) {
        const auto middle = chosen.begin() + static_cast<std::ptrdiff_t>(before);
        std::sort(middle, chosen.end());
        sweep.merged.resize(chosen.size());
        std::merge(chosen.begin(), middle, middle, chosen.end(), sweep.merged.begin());
        chosen.swap(sweep.merged);
    }
    return chosen;
}

bool slide_reaches(const std::vector<Note>& notes, NoteIndex head, std::int64_t start, std::int64_t end) {
    const Fraction lo = from_integer(start - 1);
    const Fraction hi = from_integer(end + 1);
    bool below = false;
    bool handled = false;
    walk_tested(notes, head, [&](const Fraction& q) {
        if (lo <= q && q < hi) {
            handled = true;
            return true;
        }
        bool now_below = q < lo;
        if (!now_below && below) {
            // A jump from before the range to its far side crosses the whole column,
            // including a landing exactly on end + 1.
            if (q >= hi) {
                handled = true;
                return true;
            }
            now_below = true;
        }
        below = now_below;
        return false;
    });
    return handled;
}

}  // namespace qs
