/*
 * Maps chart ticks to exact bars by cutting the tick line into segments, each holding its starting
 * bar, starting tick and ticks per bar. The first segment starts at tick 0 at four beats a bar.
 * Each bar-length event, taken in tick then id order, either opens a new segment or, at the same
 * tick as the last segment, replaces that segment's length.
 */
#include "score_json/ticks.h"

#include <limits>
#include <string_view>

#include "score_json/codes.h"
#include "score_json/values.h"

namespace qs::chart_json {

namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

// The first segment's ticks per bar, saturating at the 64-bit maximum rather than overflowing.
std::int64_t times_four(std::int64_t tpb) { return tpb > I64_MAX / 4 ? I64_MAX : tpb * 4; }

// "a/b" as beats: a quarter notes of 4/b each; nothing unless both sides read and b > 0.
std::optional<double> quotient_beats(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto left = parse_float_literal(text.substr(0, slash));
    auto right = parse_float_literal(text.substr(slash + 1));
    // "6/8" gives 6 * 4 / 8 = 3 beats.
    if (left && right && *right > 0.0) return *left * 4.0 / *right;
    return std::nullopt;
}

// A bar-length change as the segments see it.
struct LengthChange {
    std::int64_t ticks;
    std::int64_t id;
    const json::Value* value;
};

// The bar-length events by (ticks, id), in list order among equals.
std::vector<LengthChange> length_changes(const std::vector<RawEvent>& events) {
    std::vector<LengthChange> changes;
    for (const RawEvent& e : events) {
        if (!e.type || *e.type != event_code::BAR_LENGTH) continue;
        changes.push_back(LengthChange{e.ticks, e.id, &e.change});
    }
    std::stable_sort(changes.begin(), changes.end(), [](const LengthChange& a, const LengthChange& b) {
        return a.ticks != b.ticks ? a.ticks < b.ticks : a.id < b.id;
    });
    return changes;
}

}  // namespace

Fraction bar_length_value(const json::Value* v) {
    double beats = 4.0;
    if (v) {
        if (auto n = v->number()) {
            beats = *n;
        } else if (const auto* s = v->as_string()) {
            if (auto quotient = quotient_beats(*s)) {
                beats = *quotient;
            } else if (auto whole = parse_float_literal(*s)) {
                beats = *whole;
            }
        }
    }
    return from_float(beats);
}

TickMap::TickMap(std::int64_t tpb, const std::vector<RawEvent>& events) {
    segments_.push_back(Segment{Fraction(), 0, times_four(tpb)});
    for (const LengthChange& c : length_changes(events)) {
        Segment& last = segments_.back();
        // Sorted ticks fall below the last segment's only for events before tick 0, which are
        // dropped.
        if (c.ticks < last.tick) continue;
        // With 480 ticks a beat the first segment has 1920 a bar, so a change at tick 3840 lands
        // on bar 2; a "3/4" value then gives 1440 ticks a bar.
        Fraction bar = last.bar + Fraction(c.ticks - last.tick, last.ticks_per_bar);
        Fraction beats = bar_length_value(c.value);
        double scaled = static_cast<double>(tpb) * to_float(beats);
        // At least one tick per bar, so a zero, negative or NaN length still leaves a positive
        // count.
        std::int64_t per_bar = std::max<std::int64_t>(1, round_saturate(scaled));
        if (c.ticks == last.tick) {
            last.bar = bar;
            last.ticks_per_bar = per_bar;
        } else {
            segments_.push_back(Segment{bar, c.ticks, per_bar});
        }
    }
}

}  // namespace qs::chart_json
