// Small hand-built notes, events and finished charts for the tests of the units that
// read or draw them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "score/finish.h"
#include "score/score.h"

namespace qs::testing {

inline Fraction F(std::int64_t n, std::int64_t d = 1) { return Fraction(n, d); }

inline Note tap(Fraction at, int lane, int width = 1, int type = 1) {
    TapNote t;
    t.bar = at;
    t.lane = lane;
    t.width = width;
    t.note_type = type;
    return t;
}

inline Note flick(Fraction at, int lane, int width = 1, int type = 1) {
    DirectionalNote d;
    d.bar = at;
    d.lane = lane;
    d.width = width;
    d.note_type = type;
    return d;
}

inline Note step(Fraction at, int lane, int width, int type, int channel = 0, bool guide = false) {
    SlideStep s;
    s.bar = at;
    s.lane = lane;
    s.width = width;
    s.note_type = type;
    s.channel = channel;
    s.is_guide = guide;
    return s;
}

inline Event tempo(Fraction at, std::int64_t bpm) {
    Event e;
    e.bar = at;
    e.bpm = Fraction(bpm, 1);
    return e;
}

// A finished chart, as a reader would leave it.
inline Score chart(std::vector<Note> notes, std::vector<Event> events = {}) {
    Score s;
    s.notes = std::move(notes);
    s.events = std::move(events);
    finish_notes(s);
    finish_events(s);
    return s;
}

}  // namespace qs::testing
