// The chart's event list and metadata, from the members the document reader kept.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "score/score.h"
#include "score_json/ticks.h"

namespace qs::chart_json {

// The members of the root and of the chart object read for the metadata.
enum MetaSource : std::uint8_t {
    M_TITLE, M_ARTIST, M_AUTHOR, M_DESIGNER, M_DIFFICULTY, M_PLAY_LEVEL, M_SONG_ID, M_MUSIC_ID,
    M_MUSIC_ID_UPPER, META_SOURCE_COUNT
};
inline constexpr std::string_view META_SOURCE_KEYS[META_SOURCE_COUNT] = {
    "title", "artist", "author", "designer", "musicDifficultyType", "playLevel", "songId",
    "musicId", "MusicId"};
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
