// Custom chart JSON into a Score.
//
// Notes and events are placed by integer ticks; a table of bar-length segments turns
// ticks into exact bars. Note kinds follow from small integer codes; slides are
// rebuilt from connection ids, get one of 36 channels, and carry their taps and
// flicks as attached notes, the way the SUS finishing step links a SUS chart.
#include "score_json/score_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/wrapping.h"
#include "fraction/fraction.h"
#include "json/json.h"
#include "score/finish.h"

namespace qs {
namespace {

using json::Kind;
using json::Value;

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

// ---- value rules ------------------------------------------------------------

// Round half away from zero, then saturate to the 64-bit range; NaN gives 0.
std::int64_t round_saturate(double x) {
    if (std::isnan(x)) return 0;
    double r = std::round(x);
    if (r >= 9223372036854775808.0) return I64_MAX;
    if (r <= -9223372036854775808.0) return I64_MIN;
    return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> read_int(const Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case Kind::UInt: {
            std::uint64_t u = *v->as_uint();
            return u > static_cast<std::uint64_t>(I64_MAX) ? I64_MAX : static_cast<std::int64_t>(u);
        }
        case Kind::Int: return *v->as_int();
        case Kind::Float: return round_saturate(*v->as_float());
        case Kind::String:
            if (auto f = parse_float_literal(*v->as_string())) return round_saturate(*f);
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::int64_t read_int_or(const Value* v, std::int64_t fallback) {
    auto i = read_int(v);
    return i ? *i : fallback;
}

std::optional<double> read_float(const Value* v) {
    if (!v) return std::nullopt;
    if (auto n = v->number()) return n;
    if (const auto* s = v->as_string()) return parse_float_literal(*s);
    return std::nullopt;
}

std::optional<std::string> read_text(const Value* v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case Kind::String: return *v->as_string();
        case Kind::Bool: return std::string(*v->as_bool() ? "true" : "false");
        case Kind::UInt: return std::to_string(*v->as_uint());
        case Kind::Int: return std::to_string(*v->as_int());
        case Kind::Float: return json::float_json_text(*v->as_float());
        default: return std::nullopt;
    }
}

bool read_truth(const Value* v) {
    if (!v) return false;
    switch (v->kind()) {
        case Kind::Bool: return *v->as_bool();
        case Kind::UInt: return *v->as_uint() != 0;
        case Kind::Int: return *v->as_int() != 0;
        case Kind::Float: return *v->as_float() != 0.0;
        case Kind::String: {
            const std::string& s = *v->as_string();
            return !(s.empty() || s == "0" || s == "false" || s == "False");
        }
        default: return false;
    }
}

// The members of one event object the reader uses.
struct RawEvent {
    std::optional<std::int64_t> type;  // "eventType"
    std::int64_t ticks = 0;
    std::int64_t id = 0;
    Value change;  // "changeValue", null when absent
};

// ---- ticks to bars -----------------------------------------------------------

struct Segment {
    Fraction bar;
    std::int64_t tick = 0;
    std::int64_t ticks_per_bar = 1;
};

// Beats per bar of a bar-length event's "changeValue".
Fraction bar_length_value(const Value* v) {
    double beats = 4.0;
    if (v) {
        if (auto n = v->number()) {
            beats = *n;
        } else if (const auto* s = v->as_string()) {
            std::string_view text = *s;
            auto slash = text.find('/');
            std::optional<double> quotient;
            if (slash != std::string_view::npos) {
                auto left = parse_float_literal(text.substr(0, slash));
                auto right = parse_float_literal(text.substr(slash + 1));
                if (left && right && *right > 0.0) quotient = *left * 4.0 / *right;
            }
            if (quotient) {
                beats = *quotient;
            } else if (auto whole = parse_float_literal(text)) {
                beats = *whole;
            }
        }
    }
    return from_float(beats);
}

class TickMap {
public:
    TickMap(std::int64_t tpb, const std::vector<RawEvent>& events) {
        segments_.push_back(Segment{Fraction(), 0, times_four(tpb)});
        struct Change {
            std::int64_t ticks;
            std::int64_t id;
            const Value* value;
        };
        std::vector<Change> changes;
        for (const RawEvent& e : events) {
            if (!e.type || *e.type != 3) continue;
            changes.push_back(Change{e.ticks, e.id, &e.change});
        }
        std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
            return a.ticks != b.ticks ? a.ticks < b.ticks : a.id < b.id;
        });
        for (const Change& c : changes) {
            Segment& last = segments_.back();
            if (c.ticks < last.tick) continue;
            Fraction bar = last.bar + Fraction(c.ticks - last.tick, last.ticks_per_bar);
            Fraction beats = bar_length_value(c.value);
            double scaled = static_cast<double>(tpb) * to_float(beats);
            std::int64_t per_bar = std::max<std::int64_t>(1, round_saturate(scaled));
            if (c.ticks == last.tick) {
                last.bar = bar;
                last.ticks_per_bar = per_bar;
            } else {
                segments_.push_back(Segment{bar, c.ticks, per_bar});
            }
        }
    }

    Fraction bar_at(std::int64_t tick) const {
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](std::int64_t t, const Segment& s) { return t < s.tick; });
        const Segment& seg = it == segments_.begin() ? segments_.front() : *(it - 1);
        return seg.bar + Fraction(wrap_sub<std::int64_t>(tick, seg.tick), seg.ticks_per_bar);
    }

private:
    static std::int64_t times_four(std::int64_t tpb) {
        return tpb > I64_MAX / 4 ? I64_MAX : tpb * 4;
    }
    std::vector<Segment> segments_;
};

// ---- metadata ------------------------------------------------------------------

// The first source that yields a text.
std::optional<std::string> first_text(std::initializer_list<const Value*> sources) {
    for (const Value* v : sources)
        if (auto t = read_text(v)) return t;
    return std::nullopt;
}

const Value* member(const Value* obj, std::string_view key) {
    return obj ? obj->find(key) : nullptr;
}

// The members of the root and of the chart object read for the metadata.
enum MetaSource : std::uint8_t {
    M_TITLE, M_ARTIST, M_AUTHOR, M_DESIGNER, M_DIFFICULTY, M_PLAY_LEVEL, M_SONG_ID, M_MUSIC_ID,
    M_MUSIC_ID_UPPER, META_SOURCE_COUNT
};
constexpr std::string_view META_SOURCE_KEYS[META_SOURCE_COUNT] = {
    "title", "artist", "author", "designer", "musicDifficultyType", "playLevel", "songId",
    "musicId", "MusicId"};
using MetaValues = std::array<Value, META_SOURCE_COUNT>;  // null when absent

// `custom_member` is the root's "userCustomMusicScoreInfoJson" (null when absent).
void read_meta(Meta& meta, const Value& custom_member, const MetaValues& r, const MetaValues& ch) {
    // The custom metadata may be an object or a string holding one.
    std::optional<Value> parsed_custom;
    const Value* custom = nullptr;
    if (custom_member.as_object()) {
        custom = &custom_member;
    } else if (const auto* s = custom_member.as_string()) {
        auto parsed = json::parse(*s);
        if (parsed.ok() && parsed.value().as_object()) {
            parsed_custom = std::move(parsed).value();
            custom = &*parsed_custom;
        }
    }
    meta.title = first_text({member(custom, "title"), &r[M_TITLE], &ch[M_TITLE]});
    meta.artist = first_text({member(custom, "artist"), &r[M_ARTIST]});
    meta.designer = first_text({member(custom, "author"), &r[M_AUTHOR], &r[M_DESIGNER]});
    meta.difficulty = first_text({&r[M_DIFFICULTY], &ch[M_DIFFICULTY]});
    meta.playlevel = first_text({&r[M_PLAY_LEVEL], &ch[M_PLAY_LEVEL]});
    meta.songid = first_text({&r[M_SONG_ID], &r[M_MUSIC_ID], &r[M_MUSIC_ID_UPPER], &ch[M_SONG_ID],
                              &ch[M_MUSIC_ID], &ch[M_MUSIC_ID_UPPER]});
}

// ---- events --------------------------------------------------------------------

void read_events(Score& score, const std::vector<RawEvent>& list, const TickMap& ticks) {
    struct Item {
        std::int64_t ticks;
        std::int64_t type;
        const RawEvent* value;
    };
    std::vector<Item> items;
    items.reserve(list.size());
    for (const RawEvent& e : list) items.push_back(Item{e.ticks, e.type.value_or(-1), &e});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.ticks != b.ticks ? a.ticks < b.ticks : a.type < b.type;
    });

    std::map<Fraction, Event> by_bar;
    for (const Item& item : items) {
        const RawEvent& e = *item.value;
        Fraction bar = ticks.bar_at(item.ticks);
        const auto& type = e.type;
        if (!type) continue;
        Event ev;
        ev.bar = bar;
        const Value* change = &e.change;
        if (*type == 0) {
            ev.bpm = from_float(read_float(change).value_or(120.0));
        } else if (*type == 1) {
            ev.speed = read_float(change).value_or(1.0);
        } else if (*type == 3) {
            ev.bar_length = bar_length_value(change);
        } else {
            continue;
        }
        auto [it, inserted] = by_bar.try_emplace(bar, ev);
        if (!inserted) {
            // Later values replace earlier ones at the same bar, zero included.
            Event& stored = it->second;
            if (ev.bpm) stored.bpm = ev.bpm;
            if (ev.bar_length) stored.bar_length = ev.bar_length;
            if (ev.speed) stored.speed = ev.speed;
        }
    }
    score.events.reserve(by_bar.size());
    for (auto& [bar, ev] : by_bar) score.events.push_back(std::move(ev));
}

// ---- notes ---------------------------------------------------------------------

struct RawNote {
    std::int64_t id = 0;
    std::int64_t ticks = 0;
    std::int32_t lane_start = 0;
    std::int32_t lane_end = 0;
    std::int32_t category = 0;
    std::int32_t base_type = 0;
    std::int32_t direction = 0;
    std::int32_t line_type = 0;
    std::int64_t previous_id = -1;
    std::int64_t next_id = -1;
    double speed = 1.0;
    bool critical = false;
    bool not_skipped = false;
    Fraction bar;
};

std::int32_t lane_of(const RawNote& n) { return wrap_add<std::int32_t>(n.lane_start, 2); }
std::int32_t span_of(const RawNote& n) { return wrap_add<std::int32_t>(wrap_sub<std::int32_t>(n.lane_end, n.lane_start), 1); }
std::int32_t width_of(const RawNote& n) { return std::max<std::int32_t>(1, span_of(n)); }

bool tick_like(const RawNote& n) { return n.base_type == 5 || n.category == 2; }
bool skipped_tick(const RawNote& n) { return tick_like(n) && !n.not_skipped; }

// The note members the reader uses; every other key is skipped.
enum class NoteKey : std::uint8_t {
    Id, Ticks, LaneStart, LaneEnd, Category, BaseType, Direction, LineType, Previous, Next,
    Speed, Type, IsSkip, Other
};

NoteKey note_key(std::string_view key) {
    if (key == "id") return NoteKey::Id;
    if (key == "ticks") return NoteKey::Ticks;
    if (key == "laneStart") return NoteKey::LaneStart;
    if (key == "laneEnd") return NoteKey::LaneEnd;
    if (key == "category") return NoteKey::Category;
    if (key == "noteBaseType") return NoteKey::BaseType;
    if (key == "direction") return NoteKey::Direction;
    if (key == "noteLineType") return NoteKey::LineType;
    if (key == "previousConnectionId") return NoteKey::Previous;
    if (key == "nextConnectionId") return NoteKey::Next;
    if (key == "speedRatio") return NoteKey::Speed;
    if (key == "type") return NoteKey::Type;
    if (key == "isSkip") return NoteKey::IsSkip;
    return NoteKey::Other;
}

// One member's value into its field; a later member with the same key overwrites it.
void set_note_field(RawNote& n, NoteKey key, const Value& v) {
    switch (key) {
        case NoteKey::Id: n.id = read_int_or(&v, 0); break;
        case NoteKey::Ticks: n.ticks = read_int_or(&v, 0); break;
        case NoteKey::LaneStart: n.lane_start = low32(read_int_or(&v, 0)); break;
        case NoteKey::LaneEnd: n.lane_end = low32(read_int_or(&v, 0)); break;
        case NoteKey::Category: n.category = low32(read_int_or(&v, 0)); break;
        case NoteKey::BaseType: n.base_type = low32(read_int_or(&v, 0)); break;
        case NoteKey::Direction: n.direction = low32(read_int_or(&v, 0)); break;
        case NoteKey::LineType: n.line_type = low32(read_int_or(&v, 0)); break;
        case NoteKey::Previous: n.previous_id = read_int_or(&v, -1); break;
        case NoteKey::Next: n.next_id = read_int_or(&v, -1); break;
        case NoteKey::Speed: {
            auto speed = read_float(&v);
            n.speed = (speed && std::isfinite(*speed) && *speed > 0.0) ? *speed : 1.0;
            break;
        }
        case NoteKey::Type: n.critical = read_truth(&v); break;
        case NoteKey::IsSkip: n.not_skipped = v.as_bool() && !*v.as_bool(); break;
        case NoteKey::Other: break;
    }
}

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

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}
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

Position position_of(const RawNote& n) { return Position{n.ticks, lane_of(n), width_of(n)}; }
Spot spot_of(const RawNote& n) { return Spot{n.ticks, lane_of(n)}; }

std::int32_t flick_type(const RawNote& n) {
    if (n.direction == 1) return directional_type::FLICK_LEFT;
    if (n.direction == 2) return directional_type::FLICK_RIGHT;
    return directional_type::FLICK;
}

// A tap type the drawing treats as an ordinary tap, kept for the skipped ticks a
// slide moves aside.
constexpr std::int32_t SKIPPED_TICK_TAP_TYPE = 3;

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

std::int32_t step_kind(const RawNote& n, std::size_t i, std::size_t count) {
    if (i + 1 == count) return step_type::END;
    if (in(n.base_type, {1, 3, 11, 12, 13})) return step_type::END;
    if (in(n.base_type, {2, 8, 9, 10})) return step_type::START;
    if (in(n.base_type, {6, 14})) return step_type::INVISIBLE_RELAY;
    if (n.category == 11) return step_type::INVISIBLE_RELAY;
    return step_type::RELAY;
}

class NoteBuilder {
public:
    std::vector<RawNote> raw;
    std::vector<std::vector<std::size_t>> chains;
    std::vector<std::size_t> singles;
    std::unordered_set<Position, PositionHash> chain_positions;
    std::unordered_set<Position, PositionHash> single_positions;
    std::unordered_set<Position, PositionHash> critical_starts;
    std::unordered_set<Spot, SpotHash> spot_marks;

    void read(std::vector<RawNote> notes, const TickMap& ticks) {
        raw = std::move(notes);
        std::stable_sort(raw.begin(), raw.end(), [](const RawNote& a, const RawNote& b) {
            if (a.ticks != b.ticks) return a.ticks < b.ticks;
            if (a.lane_start != b.lane_start) return a.lane_start < b.lane_start;
            return a.id < b.id;
        });
        for (RawNote& n : raw) n.bar = ticks.bar_at(n.ticks);
    }

    void build_chains() {
        std::unordered_map<std::int64_t, std::size_t> by_id;
        by_id.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) by_id[raw[i].id] = i;
        std::unordered_set<std::int64_t> visited;
        visited.reserve(raw.size());

        for (std::size_t i = 0; i < raw.size(); ++i) {
            const RawNote& n = raw[i];
            if (n.next_id == -1 || n.previous_id != -1 || visited.count(n.id)) continue;
            std::vector<std::size_t> chain;
            std::size_t cur = i;
            while (visited.insert(raw[cur].id).second) {
                chain.push_back(cur);
                std::int64_t next = raw[cur].next_id;
                if (next == -1) break;
                auto it = by_id.find(next);
                if (it == by_id.end()) break;
                cur = it->second;
            }
            chains.push_back(std::move(chain));
        }
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const RawNote& n = raw[i];
            if (n.previous_id == -1 && n.next_id == -1) continue;
            if (visited.insert(n.id).second) chains.push_back({i});
        }
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (!visited.count(raw[i].id)) singles.push_back(i);
    }

    std::vector<std::size_t> filtered(const std::vector<std::size_t>& chain) const {
        std::vector<std::size_t> out;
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

    bool critical_chain(const std::vector<std::size_t>& chain) const {
        if (chain.empty()) return false;
        const RawNote& first = raw[chain.front()];
        const RawNote& last = raw[chain.back()];
        return first.base_type == 9 && last.base_type == 12 && last.category == 5 &&
               single_positions.count(position_of(first)) != 0;
    }

    void fill_position_sets(const std::vector<std::vector<std::size_t>>& filtered_chains) {
        for (const auto& chain : chains)
            for (std::size_t i : chain) chain_positions.insert(position_of(raw[i]));
        for (const auto& chain : filtered_chains) {
            bool has_line = std::any_of(chain.begin(), chain.end(),
                                        [&](std::size_t i) { return raw[i].line_type != 0; });
            for (std::size_t j = 0; j < chain.size(); ++j) {
                const RawNote& e = raw[chain[j]];
                if (skipped_tick(e)) continue;
                std::int32_t k = step_kind(e, j, chain.size());
                bool mark;
                if (has_line && k == 3)
                    mark = in(e.base_type, {3, 5}) || in(e.category, {2, 3});
                else
                    mark = e.base_type == 3 || e.category == 3;
                if (!mark)
                    mark = in(e.base_type, {8, 9, 11, 12}) || (in(e.base_type, {1, 2}) && e.critical);
                if (mark) spot_marks.insert(spot_of(e));
            }
        }
        for (std::size_t i : singles) {
            spot_marks.insert(spot_of(raw[i]));
            single_positions.insert(position_of(raw[i]));
        }
        for (const auto& chain : chains)
            if (critical_chain(chain)) critical_starts.insert(position_of(raw[chain.front()]));
    }
};

NoteCommon common_at(const RawNote& n, const Fraction& bar, std::int32_t lane, std::int32_t width,
                     std::int32_t type) {
    NoteCommon c;
    if (std::fabs(n.speed - 1.0) > 0.0001) c.speed = n.speed;
    c.bar = bar;
    c.lane = lane;
    c.width = width;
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
void relocate(RawNote& e, std::unordered_set<Spot, SpotHash>& marks) {
    Spot spot = spot_of(e);
    if (marks.insert(spot).second) return;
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
        if (marks.insert(Spot{e.ticks, c + 2}).second) {
            e.lane_start = c;
            e.lane_end = c + width - 1;
            return;
        }
    }
}

void build_slides(Score& score, NoteBuilder& b,
                  const std::vector<std::vector<std::size_t>>& filtered_chains) {
    double channel_end[36];
    std::fill(std::begin(channel_end), std::end(channel_end), -std::numeric_limits<double>::infinity());

    for (const auto& chain : filtered_chains) {
        if (chain.empty()) continue;
        const double start = static_cast<double>(b.raw[chain.front()].ticks);
        const double end = static_cast<double>(b.raw[chain.back()].ticks);
        int channel = -1;
        for (int c = 0; c < 36; ++c) {
            if (channel_end[c] < start) {
                channel = c;
                break;
            }
        }
        if (channel < 0) {
            channel = 0;
            for (int c = 1; c < 36; ++c)
                if (channel_end[c] < channel_end[channel]) channel = c;
        }
        channel_end[channel] = std::max(channel_end[channel], end);

        const bool guide = std::any_of(chain.begin(), chain.end(), [&](std::size_t i) {
            const RawNote& n = b.raw[i];
            return n.category == 9 || n.base_type == 10 || n.base_type == 13;
        });
        const bool critical = b.critical_chain(chain);

        std::vector<RawNote> guide_taps;
        NoteIndex head = NO_INDEX;
        NoteIndex previous = NO_INDEX;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            RawNote e = b.raw[chain[i]];
            const std::int32_t k = step_kind(e, i, chain.size());
            if (k == step_type::RELAY && skipped_tick(e)) relocate(e, b.spot_marks);

            const NoteCommon at = common_at(e, e.bar, lane_of(e), width_of(e), k);
            SlideStep step;
            static_cast<NoteCommon&>(step) = at;
            step.channel = channel;
            step.is_guide = guide;
            const NoteIndex step_index = push_note(score, step);
            score.active_notes.push_back(step_index);
            if (head == NO_INDEX) head = step_index;
            if (previous != NO_INDEX) std::get<SlideStep>(score.notes[previous]).next = step_index;
            previous = step_index;

            NoteIndex tap = NO_INDEX;
            NoteIndex directional = NO_INDEX;
            if (guide && e.critical && in(e.base_type, {10, 13})) {
                tap = push_tap(score, at, tap_type::CRITICAL_HIDDEN);
                guide_taps.push_back(e);
            } else if (i == 0 && critical && in(e.base_type, {9, 12})) {
                tap = push_tap(score, at, tap_type::with_critical(tap_type::HIDDEN, e.critical));
            } else if (k == step_type::RELAY && skipped_tick(e)) {
                tap = push_tap(score, at, SKIPPED_TICK_TAP_TYPE);
            } else if (k == step_type::RELAY && e.base_type == 5 && e.category != 3) {
                // a visible relay on a plain tick: nothing attached
            } else if (e.base_type == 3 || e.category == 3) {
                if (e.critical) tap = push_tap(score, at, tap_type::CRITICAL);
                directional = push_directional(score, at, flick_type(e), tap);
            } else if (in(e.base_type, {8, 9, 11, 12})) {
                std::int32_t type;
                if (e.category == 6)
                    type = tap_type::TRACE;
                else if (e.base_type == 8)
                    type = tap_type::TAP;
                else if (e.base_type == 11)
                    type = tap_type::TRACE;
                else
                    type = tap_type::HIDDEN;
                tap = push_tap(score, at, tap_type::with_critical(type, e.critical));
            } else if (in(e.base_type, {1, 2}) && e.critical) {
                tap = push_tap(score, at, tap_type::CRITICAL);
            }
            if (e.line_type == 1)
                directional = push_directional(score, at, directional_type::CURVE_OUT, tap);
            else if (e.line_type == 2)
                directional = push_directional(score, at, directional_type::CURVE_IN, tap);

            SlideStep& s = std::get<SlideStep>(score.notes[step_index]);
            s.head = head;
            s.tap = tap;
            s.directional = directional;
        }
        for (const RawNote& e : guide_taps) {
            if (b.single_positions.count(position_of(e))) continue;
            NoteIndex t = push_tap(score, common_at(e, e.bar, lane_of(e), width_of(e), tap_type::CRITICAL_HIDDEN),
                                   tap_type::CRITICAL_HIDDEN);
            score.active_notes.push_back(t);
        }
    }
}

void build_singles(Score& score, const NoteBuilder& b) {
    for (std::size_t i : b.singles) {
        const RawNote& n = b.raw[i];
        const bool crit = n.critical;
        // Basic type, adjusted by position unless final.
        std::int32_t t;
        bool final_type = false;
        if (n.category == 6 || in(n.base_type, {4, 11})) {
            t = tap_type::with_critical(tap_type::TRACE, crit);
            final_type = true;
        } else if (in(n.base_type, {1, 2, 3, 8})) {
            t = tap_type::with_critical(tap_type::TAP, crit);
        } else if (in(n.base_type, {9, 12})) {
            t = tap_type::with_critical(tap_type::HIDDEN, crit);
        } else {
            t = tap_type::TAP;
        }
        const Position pos = position_of(n);
        if (!final_type && !b.critical_starts.count(pos) && b.chain_positions.count(pos)) {
            if (t == tap_type::CRITICAL) t = tap_type::TAP;
            if (t == tap_type::CRITICAL_HIDDEN) t = tap_type::HIDDEN;
        }
        // Plain type, without the adjustment.
        std::int32_t u;
        if (n.category == 6 || in(n.base_type, {4, 11}))
            u = tap_type::with_critical(tap_type::TRACE, crit);
        else if (in(n.base_type, {1, 2, 8}))
            u = tap_type::with_critical(tap_type::TAP, crit);
        else if (in(n.base_type, {9, 12}))
            u = tap_type::with_critical(tap_type::HIDDEN, crit);
        else
            u = tap_type::TAP;

        const NoteCommon at = common_at(n, n.bar, lane_of(n), width_of(n), 0);
        if (n.base_type == 3 || n.category == 3) {
            NoteIndex tap = push_tap(score, at, t);
            score.active_notes.push_back(push_directional(score, at, flick_type(n), tap));
        } else if (n.base_type == 4 || n.category == 8) {
            NoteIndex tap = push_tap(score, at, u);
            if (tap_type::is_trace(u) || n.direction == 1 || n.direction == 2)
                score.active_notes.push_back(push_directional(score, at, flick_type(n), tap));
            else
                score.active_notes.push_back(tap);
        } else {
            score.active_notes.push_back(push_tap(score, at, t));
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

// ---- reading the text ------------------------------------------------------------
//
// The chart is read straight from the text, in document order, without a tree of the
// whole document: only what the chart uses is kept. A later member with the same key
// replaces an earlier one, as a lookup in an object would give. Each function reads
// exactly one value and gives false only when the text is not JSON (the reader holds
// the failure).

// What an object holding the chart gives: the root, or its "chart" member.
struct ChartPart {
    std::vector<RawEvent> events;  // "MusicScoreEventDataList"
    std::vector<RawNote> notes;    // "NoteList"
    MetaValues meta;
};

struct RootPart {
    ChartPart own;
    ChartPart chart;  // the last "chart" member, when it is an object
    bool chart_is_object = false;
    Value ticks_per_beat;  // "ticksPerBeat"
    Value custom;          // "userCustomMusicScoreInfoJson"
};

// Calls on_member(key) for each member of the object at the cursor; it must read the
// member's value (before using the reader, it may use the key).
template <class OnMember>
bool read_object(json::Reader& r, OnMember on_member) {
    if (!r.enter_object()) return false;
    std::string_view key;
    json::Step step;
    while ((step = r.next_member(key)) == json::Step::Item)
        if (!on_member(key)) return false;
    return step == json::Step::End;
}

// A list replaces what an earlier member with the same key gave; anything other than
// an array gives an empty list.
template <class T, class ReadItem>
bool read_list(json::Reader& r, std::vector<T>& out, ReadItem read_item) {
    out.clear();
    if (r.peek() != '[') return r.skip();
    if (!r.enter_array()) return false;
    json::Step step;
    while ((step = r.next_item()) == json::Step::Item)
        if (!read_item(r, out)) return false;
    return step == json::Step::End;
}

// Items that are not objects are left out: they have no events.
bool read_event(json::Reader& r, std::vector<RawEvent>& out) {
    if (r.peek() != '{') return r.skip();
    RawEvent e;
    Value v;
    bool ok = read_object(r, [&](std::string_view key) {
        if (key == "changeValue") return r.value(e.change);
        if (key == "eventType") {
            if (!r.value(v)) return false;
            e.type = read_int(&v);
            return true;
        }
        std::int64_t* field = key == "ticks" ? &e.ticks : key == "id" ? &e.id : nullptr;
        if (!field) return r.skip();
        if (!r.value(v)) return false;
        *field = read_int_or(&v, 0);
        return true;
    });
    if (ok) out.push_back(std::move(e));
    return ok;
}

// Items that are not objects are notes with every field at its default.
bool read_note(json::Reader& r, std::vector<RawNote>& out) {
    RawNote& n = out.emplace_back();
    if (r.peek() != '{') return r.skip();
    Value v;
    return read_object(r, [&](std::string_view key) {
        const NoteKey field = note_key(key);
        if (field == NoteKey::Other) return r.skip();
        if (!r.value(v)) return false;
        set_note_field(n, field, v);
        return true;
    });
}

bool read_part_member(json::Reader& r, std::string_view key, ChartPart& part) {
    if (key == "NoteList") return read_list(r, part.notes, read_note);
    if (key == "MusicScoreEventDataList") return read_list(r, part.events, read_event);
    for (std::size_t i = 0; i < META_SOURCE_COUNT; ++i)
        if (key == META_SOURCE_KEYS[i]) return r.value(part.meta[i]);
    return r.skip();
}

// The root object at the cursor.
bool read_root(json::Reader& r, RootPart& root) {
    return read_object(r, [&](std::string_view key) {
        if (key == "chart") {
            root.chart_is_object = r.peek() == '{';
            if (!root.chart_is_object) return r.skip();
            root.chart = ChartPart{};
            return read_object(r, [&](std::string_view k) { return read_part_member(r, k, root.chart); });
        }
        if (key == "ticksPerBeat") return r.value(root.ticks_per_beat);
        if (key == "userCustomMusicScoreInfoJson") return r.value(root.custom);
        return read_part_member(r, key, root.own);
    });
}

}  // namespace

Result<Score, Failure> read_chart_json(std::string_view text) {
    using R = Result<Score, Failure>;
    json::Reader reader(text);
    if (reader.peek() != '{') {
        if (!reader.skip() || !reader.finish())
            return R::failure({FailureKind::json_syntax, reader.error().message()});
        return R::failure({FailureKind::json_shape, "expected a JSON object"});
    }
    RootPart root;
    if (!read_root(reader, root) || !reader.finish())
        return R::failure({FailureKind::json_syntax, reader.error().message()});
    ChartPart& chart = root.chart_is_object ? root.chart : root.own;

    const std::int64_t tpb = std::max<std::int64_t>(1, read_int_or(&root.ticks_per_beat, 480));

    Score score;
    const TickMap ticks(tpb, chart.events);
    read_meta(score.meta, root.custom, root.own.meta, chart.meta);
    read_events(score, chart.events, ticks);

    NoteBuilder builder;
    builder.read(std::move(chart.notes), ticks);
    builder.build_chains();
    std::vector<std::vector<std::size_t>> filtered_chains;
    filtered_chains.reserve(builder.chains.size());
    for (const auto& chain : builder.chains) filtered_chains.push_back(builder.filtered(chain));
    builder.fill_position_sets(filtered_chains);

    build_slides(score, builder, filtered_chains);
    build_singles(score, builder);
    order_active_notes(score);
    finish_events(score);
    return score;
}

}  // namespace qs
