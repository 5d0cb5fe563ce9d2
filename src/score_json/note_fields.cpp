#include "score_json/note_fields.h"

#include <chrono>
#include <cmath>
#include <random>
#include <string_view>

#include "score_json/values.h"

namespace qs::chart_json {

std::uint64_t draw_hash_seed() {
    // The clock and an address (laid out anew by each start) where no random device works.
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         reinterpret_cast<std::uintptr_t>(&seed);
    try {
        std::random_device device;
        seed ^= (static_cast<std::uint64_t>(device()) << 32) | device();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the clock and address stand alone
    }
    return seed;
}

namespace {

using json::Value;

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

}  // namespace

bool read_note(json::Reader& r, std::vector<RawNote>& out) {
    RawNote& n = out.emplace_back();
    if (r.peek() != '{') return r.skip();
    Value v;
    return json::for_each_member(r, [&](std::string_view key) {
        const NoteKey field = note_key(key);
        if (field == NoteKey::Other) return r.skip();
        if (!r.value(v)) return false;
        set_note_field(n, field, v);
        return true;
    });
}

}  // namespace qs::chart_json
