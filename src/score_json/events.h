// The chart's event list and metadata, from the members the document reader kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "score/score.h"
#include "score_json/ticks.h"

namespace qs::chart_json {

// The members of the root and of the chart object that the metadata is read from:
// each key of the Meta table's root and chart places once, in table order.
struct MetaSourceKeys {
    std::array<std::string_view, 6 * META_FIELD_COUNT> keys{};  // the first `count` used
    std::size_t count = 0;
};
constexpr void add_meta_source_key(MetaSourceKeys& out, const char* key) {
    if (key == nullptr) return;
    for (std::size_t i = 0; i < out.count; ++i)
        if (out.keys[i] == key) return;
    out.keys[out.count++] = key;
}
constexpr MetaSourceKeys collect_meta_source_keys() {
    MetaSourceKeys out;
    for (std::size_t f = 0; f < META_FIELD_COUNT; ++f) {
        const ChartJsonMetaKeys& k = META_FIELDS[f].chart_json;
        for (std::size_t i = 0; i < k.root.size(); ++i) add_meta_source_key(out, k.root[i]);
        for (std::size_t i = 0; i < k.chart.size(); ++i) add_meta_source_key(out, k.chart[i]);
    }
    return out;
}
inline constexpr MetaSourceKeys META_SOURCE_KEYS = collect_meta_source_keys();
inline constexpr std::size_t META_SOURCE_COUNT = META_SOURCE_KEYS.count;
using MetaValues = std::array<json::Value, META_SOURCE_COUNT>;  // null when absent

// Reads the list item at the cursor: an object becomes one more event; other items
// are left out. False only when the text is not JSON.
bool read_event(json::Reader& r, std::vector<RawEvent>& out);

// `custom_member` is the root's "userCustomMusicScoreInfoJson" (null when absent): an
// object, or a string holding one; `root` and `chart` the root's and the chart
// object's metadata members.
void read_meta(Meta& meta, const json::Value& custom_member, const MetaValues& root, const MetaValues& chart);

// The tempo, speed and bar-length events, one per bar (later values replace earlier
// ones at the same bar), in bar order.
void read_events(Score& score, const std::vector<RawEvent>& list, const TickMap& ticks);

}  // namespace qs::chart_json
