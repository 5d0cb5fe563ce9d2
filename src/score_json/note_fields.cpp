/*
 * Reads chart note objects into RawNote records and draws a seed for hashing. read_note appends
 * one RawNote for every list item. For an object item it maps each member key to a NoteKey and
 * stores that value, skipping unknown keys without building a value for them. draw_hash_seed mixes
 * the steady clock, a stack address and, when one works, a random device.
 */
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
        // device() returns an unsigned int, so one draw fills the high half of the seed and
        // another fills the low half; if the device throws, the clock-and-address seed is returned
        // unchanged.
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

// By length first: one comparison of text for most keys.
NoteKey note_key(std::string_view key) {
    // Gives the field only on an exact match, so a key of a known length but a different text is
    // Other.
    auto is = [&](std::string_view name, NoteKey field) { return key == name ? field : NoteKey::Other; };
    switch (key.size()) {
        case 2: return is("id", NoteKey::Id);
        case 4: return is("type", NoteKey::Type);
        case 5: return is("ticks", NoteKey::Ticks);
        case 6: return is("isSkip", NoteKey::IsSkip);
        case 7: return is("laneEnd", NoteKey::LaneEnd);
        case 8: return is("category", NoteKey::Category);
        // Two keys share nine letters, so the first is tested before falling back to the second.
        case 9: return key == "laneStart" ? NoteKey::LaneStart : is("direction", NoteKey::Direction);
        case 10: return is("speedRatio", NoteKey::Speed);
        case 12: return key == "noteBaseType" ? NoteKey::BaseType : is("noteLineType", NoteKey::LineType);
        case 16: return is("nextConnectionId", NoteKey::Next);
        case 20: return is("previousConnectionId", NoteKey::Previous);
        default: return NoteKey::Other;
    }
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
        // The connection ids default to -1 when they are not integers, whereas plain ids default
        // to 0.
        case NoteKey::Previous: n.previous_id = read_int_or(&v, -1); break;
        case NoteKey::Next: n.next_id = read_int_or(&v, -1); break;
        case NoteKey::Speed: {
            auto speed = read_float(&v);
            // A non-number, infinite, NaN, zero or negative ratio gives 1.0; for example, -2 gives
            // 1.0.
            n.speed = (speed && std::isfinite(*speed) && *speed > 0.0) ? *speed : 1.0;
            break;
        }
        case NoteKey::Type: n.critical = read_truth(&v); break;
        // not_skipped is true only for an explicit false; true, a missing value or a non-boolean
        // leaves it false.
        case NoteKey::IsSkip: n.not_skipped = v.as_bool() && !*v.as_bool(); break;
        case NoteKey::Other: break;
    }
}

}  // namespace

bool read_note(json::Reader& r, std::vector<RawNote>& out) {
    // The note is added before the type check, so a non-object item still yields a default
    // RawNote.
    RawNote& n = out.emplace_back();
    if (r.peek() != '{') return r.skip();
    // One Value is reused for every member to avoid rebuilding it per key.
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
