// Custom chart JSON into a Score: the document walk and the entry.
//
// The chart is read straight from the text, in document order, without a tree of the
// whole document: only what the chart uses is kept. A later member with the same key
// replaces an earlier one, as a lookup in an object would give. Each function reads
// exactly one value and gives false only when the text is not JSON (the reader holds
// the failure).
#include "score_json/score_json.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "json/json.h"
#include "score/finish.h"
#include "score_json/events.h"
#include "score_json/note_fields.h"
#include "score_json/slides.h"
#include "score_json/ticks.h"
#include "score_json/values.h"

namespace qs {
namespace {

using namespace chart_json;
using json::Value;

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

bool read_part_member(json::Reader& r, std::string_view key, ChartPart& part) {
    if (key == "NoteList") return read_list(r, part.notes, read_note);
    if (key == "MusicScoreEventDataList") return read_list(r, part.events, read_event);
    for (std::size_t i = 0; i < META_SOURCE_COUNT; ++i)
        if (key == META_SOURCE_KEYS.keys[i]) return r.value(part.meta[i]);
    return r.skip();
}

// The root object at the cursor.
bool read_root(json::Reader& r, RootPart& root) {
    return json::for_each_member(r, [&](std::string_view key) {
        if (key == "chart") {
            root.chart_is_object = r.peek() == '{';
            if (!root.chart_is_object) return r.skip();
            root.chart = ChartPart{};
            return json::for_each_member(r, [&](std::string_view k) { return read_part_member(r, k, root.chart); });
        }
        if (key == "ticksPerBeat") return r.value(root.ticks_per_beat);
        if (key == "userCustomMusicScoreInfoJson") return r.value(root.custom);
        return read_part_member(r, key, root.own);
    });
}

}  // namespace

Result<Score, Failure> read_chart_json(std::string_view text) {
    using R = Result<Score, Failure>;
    // A leading UTF-8 byte-order mark is skipped once, as editors write it.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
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
    build_notes(score, std::move(chart.notes), ticks);
    finish_events(score);
    return score;
}

}  // namespace qs
