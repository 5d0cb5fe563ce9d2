// The chart record and the operations every reader and consumer shares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fraction/fraction.h"
#include "notes/notes.h"
#include "score/meta.h"

namespace qs {

struct Event {
    Fraction bar;
    std::optional<Fraction> bpm;
    std::optional<Fraction> bar_length;
    std::optional<std::int32_t> sentence_length;
    std::optional<double> speed;
    std::optional<std::string> section;
    std::optional<std::string> text;

    friend bool operator==(const Event&, const Event&) = default;
};

struct Score {
    Meta meta;
    std::vector<Note> notes;
    std::vector<NoteIndex> active_notes;
    std::vector<Event> events;  // the timing map (score/timing.h) is built from these
};

// bar from overlay; other fields from overlay when present and non-zero/non-empty.
Event merge_event(const Event& base, const Event& overlay);
// In-place form: base = merge_event(base, overlay), without copying the fields that
// stay.
void merge_event_into(Event& base, const Event& overlay);

}  // namespace qs
