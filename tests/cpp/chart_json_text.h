// Chart JSON texts and the checks on what they read into, for the tests of the chart
// JSON reader's parts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "score_json/score_json.h"

namespace qs::testing {

inline Score read_ok(const std::string& text) {
    auto r = qs::read_chart_json(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().detail);
    return r.ok() ? std::move(r).value() : Score{};
}

// One note object; `extra` is appended inside the braces (start it with a comma).
inline std::string note(long id, long ticks, int lane_start, int lane_end, int category, int base,
                 long prev = -1, long next = -1, const std::string& extra = "") {
    return "{\"id\":" + std::to_string(id) + ",\"ticks\":" + std::to_string(ticks) +
           ",\"laneStart\":" + std::to_string(lane_start) + ",\"laneEnd\":" + std::to_string(lane_end) +
           ",\"category\":" + std::to_string(category) + ",\"noteBaseType\":" + std::to_string(base) +
           ",\"previousConnectionId\":" + std::to_string(prev) +
           ",\"nextConnectionId\":" + std::to_string(next) + extra + "}";
}

inline std::string chart(const std::vector<std::string>& notes, const std::string& events = "",
                  const std::string& root_extra = "") {
    std::string s = "{\"MusicScoreEventDataList\":[" + events + "],\"NoteList\":[";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i) s += ",";
        s += notes[i];
    }
    return s + "]" + root_extra + "}";
}

template <class T>
const T& as(const Score& s, qs::NoteIndex i) {
    EXPECT_LT(i, s.notes.size());
    EXPECT_TRUE(std::holds_alternative<T>(s.notes[i])) << "note " << i << " kind " << s.notes[i].index();
    static const T empty{};
    const T* p = std::get_if<T>(&s.notes[i]);
    return p ? *p : empty;
}

}  // namespace qs::testing
