/*
 * Turns the chart's raw event items and metadata members into the score's events and its Meta.
 * read_event collects the eventType, changeValue, ticks and id of each object item into a
 * RawEvent. read_events sorts those items by ticks and type and turns ticks into bars through the
 * TickMap. It keeps only the tempo, speed and bar-length types and merges the ones that fall on
 * one bar. read_meta fills each text field of Meta from the first source that yields a text,
 * searching custom, then root, then chart.
 */
#include "score_json/events.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "score_json/codes.h"
#include "score_json/values.h"

namespace qs::chart_json {

using json::Value;

namespace {

// A null object gives nullptr, so a missing custom object simply yields no text.
const Value* member(const Value* obj, std::string_view key) { return obj ? obj->find(key) : nullptr; }

// The place of a root or chart key in MetaValues.
std::size_t source_index(std::string_view key) {
    // Gives META_SOURCE_COUNT for a key that is absent; every root and chart key of META_FIELDS
    // was collected, so the keys field_text passes are always found.
    const auto* keys = META_SOURCE_KEYS.keys.data();
    return static_cast<std::size_t>(std::find(keys, keys + META_SOURCE_COUNT, key) - keys);
}

// The first of a field's sources that yields a text.
std::optional<std::string> field_text(const ChartJsonMetaKeys& keys, const Value* custom, const MetaValues& root,
                                      const MetaValues& chart) {
    // Null entries are unused key slots. Custom keys are searched before root and chart keys, so a
    // custom value wins over both.
    for (const char* k : keys.custom)
        if (k != nullptr)
            if (auto t = read_text(member(custom, k))) return t;
    for (const char* k : keys.root)
        if (k != nullptr)
            if (auto t = read_text(&root[source_index(k)])) return t;
    for (const char* k : keys.chart)
        if (k != nullptr)
            if (auto t = read_text(&chart[source_index(k)])) return t;
    return std::nullopt;
}

// The event one list item makes at its bar, if its type makes one.
std::optional<Event> event_of(const RawEvent& e, const Fraction& bar) {
    // An item without a readable eventType makes no event.
    if (!e.type) return std::nullopt;
    Event ev;
    ev.bar = bar;
    const Value* change = &e.change;
    if (*e.type == event_code::TEMPO) {
        // A missing or non-numeric change gives 120 bpm, stored as an exact fraction.
        ev.bpm = from_float(read_float(change).value_or(120.0));
    } else if (*e.type == event_code::SPEED) {
        ev.speed = read_float(change).value_or(1.0);
    } else if (*e.type == event_code::BAR_LENGTH) {
        ev.bar_length = bar_length_value(change);
    } else {
        return std::nullopt;
    }
    return ev;
}

}  // namespace

bool read_event(json::Reader& r, std::vector<RawEvent>& out) {
    // Non-object items are skipped; the result of skip tells only whether the text was JSON.
    if (r.peek() != '{') return r.skip();
    RawEvent e;
    Value v;
    bool ok = json::for_each_member(r, [&](std::string_view key) {
        // The change is kept as a raw Value because its meaning depends on eventType, which may
        // come later in the same object.
        if (key == "changeValue") return r.value(e.change);
        if (key == "eventType") {
            if (!r.value(v)) return false;
            e.type = read_int(&v);
            return true;
        }
        // Ticks and id fall back to 0 when their value is not an integer.
        std::int64_t* field = key == "ticks" ? &e.ticks : key == "id" ? &e.id : nullptr;
        if (!field) return r.skip();
        if (!r.value(v)) return false;
        *field = read_int_or(&v, 0);
        return true;
    });
    // An item is kept only when its whole object has been read.
    if (ok) out.push_back(std::move(e));
    return ok;
}

void read_meta(Meta& meta, const Value& custom_member, const MetaValues& r, const MetaValues& ch) {
    std::optional<Value> parsed_custom;
    const Value* custom = nullptr;
    // When the string does not parse to an object, custom stays null and only the root and chart
    // sources count.
    if (custom_member.as_object()) {
        custom = &custom_member;
    } else if (const auto* s = custom_member.as_string()) {
        auto parsed = json::parse(*s);
        if (parsed.ok() && parsed.value().as_object()) {
            parsed_custom = std::move(parsed).value();
            custom = &*parsed_custom;
        }
    }
    for (const MetaField& f : META_FIELDS) {
        if (f.kind != MetaKind::Text) continue;
        meta.*(f.text) = field_text(f.chart_json, custom, r, ch);
    }
}

void read_events(Score& score, const std::vector<RawEvent>& list, const TickMap& ticks) {
    // Ordered by (ticks, type), a missing type first.
    struct Item {
        std::int64_t ticks;
        std::int64_t type;
        const RawEvent* value;
    };
    std::vector<Item> items;
    items.reserve(list.size());
    // A missing type becomes -1 so it sorts before every code; stable_sort keeps list order among
    // equal pairs, so the later duplicate is merged last.
    for (const RawEvent& e : list) items.push_back(Item{e.ticks, e.type.value_or(-1), &e});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.ticks != b.ticks ? a.ticks < b.ticks : a.type < b.type;
    });

    // std::map keyed by bar gives one event per bar and emits them in bar order.
    std::map<Fraction, Event> by_bar;
    for (const Item& item : items) {
        std::optional<Event> ev = event_of(*item.value, ticks.bar_at(item.ticks));
        if (!ev) continue;
        // The first event at a bar is stored whole; later ones overwrite only the fields they set.
        // For example, a tempo and a bar length at the same bar end up as one event carrying both.
        auto [it, inserted] = by_bar.try_emplace(ev->bar, *ev);
        if (!inserted) {
            // Later values replace earlier ones at the same bar, zero included.
            Event& stored = it->second;
            if (ev->bpm) stored.bpm = ev->bpm;
            if (ev->bar_length) stored.bar_length = ev->bar_length;
            if (ev->speed) stored.speed = ev->speed;
        }
    }
    score.events.reserve(by_bar.size());
    for (auto& [bar, ev] : by_bar) score.events.push_back(std::move(ev));
}

}  // namespace qs::chart_json
