// The chart record and the operations every reader and consumer shares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fraction/fraction.h"
#include "notes/notes.h"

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

struct Event {
    Fraction bar;
    std::optional<Fraction> bpm;
    std::optional<Fraction> bar_length;
    std::optional<std::int32_t> sentence_length;
    std::optional<double> speed;
    std::optional<std::string> section;
    std::optional<std::string> text;

    friend bool operator==(const Event&, const Event&) = default;
};

struct Score {
    Meta meta;
    std::vector<Note> notes;
    std::vector<NoteIndex> active_notes;
    std::vector<Event> events;  // the timing map (score/timing.h) is built from these
};

// The fifteen lower-case metadata keys, in field order.
inline constexpr std::string_view META_KEYS[] = {
    "title", "subtitle", "artist", "genre", "designer", "difficulty", "playlevel", "songid",
    "wave", "waveoffset", "jacket", "background", "movie", "movieoffset", "basebpm"};

// Sets the field named by a lower-case key; "basebpm"/"movieoffset" are parsed
// (unreadable text leaves the field as it was). Unknown keys change nothing.
void set_meta_field(Meta& meta, std::string_view key, std::string_view value);
// Field by field: preferred when present and not empty (numbers: not 0.0).
Meta merge_meta(const Meta& preferred, const Meta& fallback);
// bar from overlay; other fields from overlay when present and non-zero/non-empty.
Event merge_event(const Event& base, const Event& overlay);
// In-place forms: preferred = merge_meta(preferred, fallback) and
// base = merge_event(base, overlay), without copying the fields that stay.
void merge_meta_into(Meta& preferred, Meta&& fallback);
void merge_event_into(Event& base, const Event& overlay);

}  // namespace qs
