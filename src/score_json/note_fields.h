// One note object of "NoteList" as read, and the values derived from it that the
// slide builder compares: lane, width, position and spot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/wrapping.h"
#include "fraction/fraction.h"
#include "json/json.h"
#include "score_json/codes.h"

namespace qs::chart_json {

struct RawNote {
    std::int64_t id = 0;
    std::int64_t ticks = 0;
    std::int32_t lane_start = 0;
    std::int32_t lane_end = 0;
    std::int32_t category = 0;   // category_code
    std::int32_t base_type = 0;  // base_code
    std::int32_t direction = 0;  // direction_code
    std::int32_t line_type = 0;  // line_code
    std::int64_t previous_id = -1;
    std::int64_t next_id = -1;
    double speed = 1.0;
    bool critical = false;
    bool not_skipped = false;
    Fraction bar;  // from the ticks, once the tick map is known
};

// Reads the list item at the cursor as one more note: an object's members that the
// reader uses, every other key skipped; an item that is not an object is a note with
// every field at its default. False only when the text is not JSON.
bool read_note(json::Reader& r, std::vector<RawNote>& out);

// Chart lanes count a 12-lane field from 0; the score's from 2.
inline std::int32_t lane_of(const RawNote& n) { return wrap_add<std::int32_t>(n.lane_start, 2); }
inline std::int32_t span_of(const RawNote& n) {
    return wrap_add<std::int32_t>(wrap_sub<std::int32_t>(n.lane_end, n.lane_start), 1);
}
inline std::int32_t width_of(const RawNote& n) { return std::max<std::int32_t>(1, span_of(n)); }

inline bool tick_like(const RawNote& n) { return n.base_type == base_code::TICK || n.category == category_code::TICK; }
// A tick the chart does not mark as kept: a slide moves it aside or drops it.
inline bool skipped_tick(const RawNote& n) { return tick_like(n) && !n.not_skipped; }

struct Position {
    std::int64_t ticks;
    std::int32_t lane;
    std::int32_t width;
    friend bool operator==(const Position&, const Position&) = default;
};
struct Spot {
    std::int64_t ticks;
    std::int32_t lane;
    friend bool operator==(const Spot&, const Spot&) = default;
};

// A seed drawn once per process: the keys come from the chart, and a hash they could
// steer (ids that are multiples of the bucket count) would make each lookup a walk of
// one long bucket.
std::uint64_t draw_hash_seed();
inline std::uint64_t hash_seed() {
    static const std::uint64_t seed = draw_hash_seed();
    return seed;
}

inline std::uint64_t mix(std::uint64_t h) {
    h ^= hash_seed();
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

struct IdHash {
    std::size_t operator()(std::int64_t id) const noexcept {
        return static_cast<std::size_t>(mix(static_cast<std::uint64_t>(id)));
    }
};
struct PositionHash {
    std::size_t operator()(const Position& p) const noexcept {
        std::uint64_t lw = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.lane)) << 32) |
                           static_cast<std::uint32_t>(p.width);
        return static_cast<std::size_t>(mix(static_cast<std::uint64_t>(p.ticks) ^ mix(lw)));
    }
};
struct SpotHash {
    std::size_t operator()(const Spot& s) const noexcept {
        return static_cast<std::size_t>(
            mix(static_cast<std::uint64_t>(s.ticks) ^ mix(static_cast<std::uint32_t>(s.lane))));
    }
};

inline Position position_of(const RawNote& n) { return Position{n.ticks, lane_of(n), width_of(n)}; }
inline Spot spot_of(const RawNote& n) { return Spot{n.ticks, lane_of(n)}; }

}  // namespace qs::chart_json
