// Ticks into exact bars: the chart places everything by integer ticks, and its
// bar-length events cut the tick line into segments of their own ticks per bar.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/wrapping.h"
#include "fraction/fraction.h"
#include "json/json.h"

namespace qs::chart_json {

// The members of one event object the reader uses.
struct RawEvent {
    std::optional<std::int64_t> type;  // "eventType"
    std::int64_t ticks = 0;
    std::int64_t id = 0;
    json::Value change;  // "changeValue", null when absent
};

// Beats per bar of a bar-length event's "changeValue": a number, a quotient "a/b"
// (b's beats are a quarter of 4/b), or a float literal; 4 when none reads.
Fraction bar_length_value(const json::Value* v);

struct Segment {
    Fraction bar;
    std::int64_t tick = 0;
    std::int64_t ticks_per_bar = 1;
};

class TickMap {
public:
    // tpb: ticks per beat (at least 1); the bar-length events among `events` start
    // the segments after the first.
    TickMap(std::int64_t tpb, const std::vector<RawEvent>& events);

    // From the last segment starting at or before the tick (the first one for a tick
    // before every segment).
    Fraction bar_at(std::int64_t tick) const {
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](std::int64_t t, const Segment& s) { return t < s.tick; });
        const Segment& seg = it == segments_.begin() ? segments_.front() : *(it - 1);
        return seg.bar + Fraction(wrap_sub<std::int64_t>(tick, seg.tick), seg.ticks_per_bar);
    }

private:
    std::vector<Segment> segments_;
};

}  // namespace qs::chart_json
