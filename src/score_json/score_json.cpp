// Custom chart JSON into a Score: the document walk and the entry.
//
// The chart is read straight from the text, in document order, without a tree of the
// whole document: only what the chart uses is kept. A later member with the same key
// replaces an earlier one, as a lookup in an object would give. Each function reads
// exactly one value and gives false only when the text is not JSON (the reader holds
// the failure).
#include "score_json/score_json.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <tuple>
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
    // Where each of `notes` began, kept only by read_chart_json_placed.
    std::vector<std::size_t> note_offsets;
};

struct RootPart {
    bool keep_offsets = false;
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

bool read_part_member(json::Reader& r, std::string_view key, ChartPart& part, bool keep_offsets) {
    if (key == "NoteList" && keep_offsets) {
        part.note_offsets.clear();
        return read_list(r, part.notes, [&](json::Reader& rr, std::vector<RawNote>& out) {
            const std::size_t at = rr.offset();
            const std::size_t before = out.size();
            const bool ok = read_note(rr, out);
            if (out.size() > before) part.note_offsets.push_back(at);
            return ok;
        });
    }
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
            return json::for_each_member(
                r, [&](std::string_view k) { return read_part_member(r, k, root.chart, root.keep_offsets); });
        }
        if (key == "ticksPerBeat") return r.value(root.ticks_per_beat);
        if (key == "userCustomMusicScoreInfoJson") return r.value(root.custom);
        return read_part_member(r, key, root.own, root.keep_offsets);
    });
}

}  // namespace

namespace {

Result<Score, Failure> read_chart(std::string_view text, std::vector<std::size_t>* note_offsets) {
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
    root.keep_offsets = note_offsets != nullptr;
    if (!read_root(reader, root) || !reader.finish())
        return R::failure({FailureKind::json_syntax, reader.error().message()});
    ChartPart& chart = root.chart_is_object ? root.chart : root.own;

    const std::int64_t tpb = std::max<std::int64_t>(1, read_int_or(&root.ticks_per_beat, 480));

    Score score;
    const TickMap ticks(tpb, chart.events);
    read_meta(score.meta, root.custom, root.own.meta, chart.meta);
    read_events(score, chart.events, ticks);
    if (note_offsets != nullptr) {
        // (bar, lane, width) -> the offsets of the objects of that place, in order.
        std::vector<std::pair<std::tuple<Fraction, std::int32_t, std::int32_t>, std::size_t>> raw;
        raw.reserve(chart.notes.size());
        for (std::size_t i = 0; i < chart.notes.size() && i < chart.note_offsets.size(); ++i) {
            const RawNote& n = chart.notes[i];
            raw.push_back({{ticks.bar_at(n.ticks), lane_of(n), width_of(n)}, chart.note_offsets[i]});
        }
        auto less = [](const auto& a, const auto& b) {
            const int c = compare(std::get<0>(a.first), std::get<0>(b.first));
            if (c != 0) return c < 0;
            return std::tie(std::get<1>(a.first), std::get<2>(a.first)) <
                   std::tie(std::get<1>(b.first), std::get<2>(b.first));
        };
        std::stable_sort(raw.begin(), raw.end(), less);
        build_notes(score, std::move(chart.notes), ticks);
        std::vector<bool> used(raw.size(), false);
        note_offsets->assign(score.notes.size(), 0);
        for (std::size_t i = 0; i < score.notes.size(); ++i) {
            const NoteCommon& c = common(score.notes[i]);
            const std::pair<std::tuple<Fraction, std::int32_t, std::int32_t>, std::size_t> key{{c.bar, c.lane, c.width}, 0};
            auto it = std::lower_bound(raw.begin(), raw.end(), key, less);
            bool found = false;
            for (; it != raw.end() && !less(key, *it); ++it) {
                const auto k = static_cast<std::size_t>(it - raw.begin());
                if (used[k]) continue;
                used[k] = true;
                (*note_offsets)[i] = it->second;
                found = true;
                break;
            }
            if (found) continue;
            // A note the reader made at another lane or width than its object's (one
            // attached to a slide): the first object at its bar.
            const std::pair<std::tuple<Fraction, std::int32_t, std::int32_t>, std::size_t> first{
                {c.bar, INT32_MIN, INT32_MIN}, 0};
            it = std::lower_bound(raw.begin(), raw.end(), first, less);
            if (it != raw.end() && compare(std::get<0>(it->first), c.bar) == 0) (*note_offsets)[i] = it->second;
        }
    } else {
        build_notes(score, std::move(chart.notes), ticks);
    }
    finish_events(score);
    return score;
}

}  // namespace

Result<Score, Failure> read_chart_json(std::string_view text) { return read_chart(text, nullptr); }

Result<Score, Failure> read_chart_json_placed(std::string_view text, std::vector<std::size_t>& note_offsets) {
    return read_chart(text, &note_offsets);
}

}  // namespace qs
