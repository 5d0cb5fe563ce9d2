// The chart's metadata: the Meta record and its one field table, which every reader,
// the overlays and the Python Meta class go through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

// Every field optional; absent is distinct from empty.
struct Meta {
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::optional<std::string> artist;
    std::optional<std::string> genre;
    std::optional<std::string> designer;
    std::optional<std::string> difficulty;
    std::optional<std::string> playlevel;
    std::optional<std::string> songid;
    std::optional<std::string> wave;
    std::optional<std::string> waveoffset;
    std::optional<std::string> jacket;
    std::optional<std::string> background;
    std::optional<std::string> movie;
    std::optional<double> movieoffset;
    std::optional<double> basebpm;
};

enum class MetaKind : std::uint8_t { Text, Number };

// Members of a chart JSON document a field is read from, tried in this order: those
// of the custom metadata object, of the root, of the chart object; keys past the last are
// unused places (null).
struct ChartJsonMetaKeys {
    std::array<const char*, 1> custom;
    std::array<const char*, 3> root;
    std::array<const char*, 3> chart;
};

struct MetaField {
    // The field's key wherever it is named by one word: the SUS header (#TITLE, any
    // case that lower-cases to it), the rebase description's "meta" member,
    // set_meta_field and the Python attribute. A literal, so data() ends in a NUL.
    std::string_view name;
    MetaKind kind;
    std::optional<std::string> Meta::*text;  // Text fields
    std::optional<double> Meta::*number;     // Number fields: SUS and rebase values parsed
    ChartJsonMetaKeys chart_json;            // none: the chart JSON reader leaves it absent
};

// In field order, which is the order the Python Meta class shows them in.
inline constexpr MetaField META_FIELDS[] = {
    {"title", MetaKind::Text, &Meta::title, nullptr, {{"title"}, {"title"}, {"title"}}},
    {"subtitle", MetaKind::Text, &Meta::subtitle, nullptr, {}},
    {"artist", MetaKind::Text, &Meta::artist, nullptr, {{"artist"}, {"artist"}, {}}},
    {"genre", MetaKind::Text, &Meta::genre, nullptr, {}},
    {"designer", MetaKind::Text, &Meta::designer, nullptr, {{"author"}, {"author", "designer"}, {}}},
    {"difficulty", MetaKind::Text, &Meta::difficulty, nullptr, {{}, {"musicDifficultyType"}, {"musicDifficultyType"}}},
    {"playlevel", MetaKind::Text, &Meta::playlevel, nullptr, {{}, {"playLevel"}, {"playLevel"}}},
    {"songid", MetaKind::Text, &Meta::songid, nullptr,
     {{}, {"songId", "musicId", "MusicId"}, {"songId", "musicId", "MusicId"}}},
    {"wave", MetaKind::Text, &Meta::wave, nullptr, {}},
    {"waveoffset", MetaKind::Text, &Meta::waveoffset, nullptr, {}},
    {"jacket", MetaKind::Text, &Meta::jacket, nullptr, {}},
    {"background", MetaKind::Text, &Meta::background, nullptr, {}},
    {"movie", MetaKind::Text, &Meta::movie, nullptr, {}},
    {"movieoffset", MetaKind::Number, nullptr, &Meta::movieoffset, {}},
    {"basebpm", MetaKind::Number, nullptr, &Meta::basebpm, {}},
};
inline constexpr std::size_t META_FIELD_COUNT = std::size(META_FIELDS);

// The row named by a lower-case key, or nullptr.
constexpr const MetaField* find_meta_field(std::string_view name) {
    for (const MetaField& f : META_FIELDS)
        if (f.name == name) return &f;
    return nullptr;
}

// Sets the field named by a lower-case key; Number fields are parsed (unreadable text
// leaves the field as it was). Unknown keys change nothing.
void set_meta_field(Meta& meta, std::string_view key, std::string_view value);
// Field by field: preferred when present and not empty (numbers: not 0.0).
Meta merge_meta(const Meta& preferred, const Meta& fallback);
// In-place form: preferred = merge_meta(preferred, fallback), without copying the
// fields that stay.
void merge_meta_into(Meta& preferred, Meta&& fallback);

}  // namespace qs
