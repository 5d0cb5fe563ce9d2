// SUS chart text into a finished Score.
//
// Every line pattern of the format is matched by a small scanner over UTF-8 with the
// Unicode classes of text/unicode.h (\s white space, \d decimal digit, \w word).
// All scanners are linear in the line.
#include "score/sus.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "score/finish.h"
#include "score/sus_lines.h"
#include "text/ascii.h"
#include "text/lines.h"
#include "text/numbers.h"
#include "text/unicode.h"

namespace qs {
namespace {

using namespace sus;
using text::decode;
using text::is_digit;
using text::is_white_space;
using text::is_word;

std::string quoted(std::string_view v) { return "'" + std::string(v) + "'"; }

// What the checking form of the reader keeps besides the chart.
struct Checking {
    std::vector<Diagnostic> diagnostics;
    std::vector<TextPlace> places;  // one per note, in reading order
    struct MeasureLine {
        std::int64_t measure;
        std::int64_t line;
    };
    std::vector<MeasureLine> measures;  // every data line with a measure number
    std::string_view raw;               // the current line as written
};

struct SpeedEntry {
    std::int32_t measure;
    std::int32_t tick;
    double speed;
};

class SusReader {
public:
    SusReader() = default;
    explicit SusReader(Checking& check) : check_(&check) {}

    Score read(std::string_view text) {
        // Most bytes of a chart are note pairs; this spares most of the regrowth.
        // Untouched capacity costs address space only.
        score_.notes.reserve(text.size() / 16);
        text::for_each_line(text, [this](std::string_view line) {
            ++line_no_;
            if (check_ != nullptr) check_->raw = line;
            handle_line(text::trim(line));
        });
        if (check_ != nullptr) finish_checks();
        finish_notes(score_);
        finish_events(score_);
        return std::move(score_);
    }

private:
    void handle_line(std::string_view line) {
        SusLine l = classify(line);
        if (l.kind == LineKind::Header) handle_header(l.key, l.value);
        else if (l.kind == LineKind::Data) handle_data(l.key, l.value);
        else if (check_ != nullptr && !line.empty() && line[0] == '#' && starts_with_measure(line.substr(1)))
            warn(line, "W101", "the line starts like a data line but has no value, so it is read as a comment");
    }

    // ---- Checking: only when check_ is set.

    static bool starts_with_measure(std::string_view key) {
        KeyChars k(key);
        return k.count >= 3 && is_digit(k.c[0]) && is_digit(k.c[1]) && is_digit(k.c[2]);
    }

    // The column (from 1, in characters) of `at`, a view into the current line.
    std::int64_t column_of(const char* at) const {
        const std::string_view raw = check_->raw;
        std::size_t offset = raw.empty() ? 0 : static_cast<std::size_t>(at - raw.data());
        if (offset > raw.size()) offset = 0;
        return static_cast<std::int64_t>(count_chars(raw.substr(0, offset))) + 1;
    }
    void say(Severity severity, std::string_view at, std::string_view code, std::string message) {
        check_->diagnostics.push_back(
            Diagnostic{line_no_, column_of(at.data()), severity, std::string(code), std::move(message)});
    }
    void warn(std::string_view at, std::string_view code, std::string message) {
        say(Severity::warning, at, code, std::move(message));
    }
    void error(std::string_view at, std::string_view code, std::string message) {
        say(Severity::error, at, code, std::move(message));
    }
    void place_note(std::string_view value, std::size_t char_index) {
        check_->places.push_back(TextPlace{line_no_, column_of(value.data()) + static_cast<std::int64_t>(char_index)});
    }
    void note_measure(std::int64_t measure) { check_->measures.push_back({measure, line_no_}); }

    // A measure far beyond the rest: more than 4 times the median measure and more than
    // 100 beyond the greatest measure below it. Then note places follow finish_notes'
    // stable sort by bar.
    void finish_checks() {
        auto& ms = check_->measures;
        if (ms.size() >= 2) {
            std::vector<std::int64_t> sorted;
            sorted.reserve(ms.size());
            for (const auto& m : ms) sorted.push_back(m.measure);
            std::sort(sorted.begin(), sorted.end());
            const std::int64_t median = sorted[(sorted.size() - 1) / 2];
            std::int64_t flagged = -1;
            for (std::size_t i = 1; i < sorted.size(); ++i) {
                if (sorted[i] > 4 * median && sorted[i] - sorted[i - 1] > 100) {
                    flagged = sorted[i];
                    break;
                }
            }
            if (flagged >= 0) {
                for (const auto& m : ms) {
                    if (m.measure < flagged) continue;
                    check_->diagnostics.push_back(Diagnostic{
                        m.line, 2, Severity::warning, "W107",
                        "measure " + std::to_string(m.measure) + " is far beyond the rest of the chart (median measure " +
                            std::to_string(median) + "), so the chart runs on silent for a long time"});
                }
            }
            std::stable_sort(check_->diagnostics.begin(), check_->diagnostics.end(),
                             [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
        }
        std::vector<std::size_t> order(score_.notes.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return compare(bar(score_.notes[a]), bar(score_.notes[b])) < 0;
        });
        std::vector<TextPlace> places(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) places[i] = check_->places[order[i]];
        check_->places = std::move(places);
    }

    // A metadata header in checking form: false when the line must be passed over.
    bool check_meta_header(const MetaField& field, std::string_view key, std::string_view value) {
        const std::string header = "#" + std::string(key);
        if (field.kind == MetaKind::Number) {
            if (zero_quotient(value)) {
                error(value, "E002", header + " divides by zero, so the chart cannot be loaded");
                return false;
            }
            if (!parse(value)) warn(value, "W101", header + " is not a number, so it is ignored");
        }
        const Meta& meta = score_.meta;
        const bool first_given = field.kind == MetaKind::Text ? (meta.*(field.text)).has_value()
                                                               : (meta.*(field.number)).has_value();
        if (first_given) {
            const bool first_filled = field.kind == MetaKind::Text
                                          ? !(meta.*(field.text))->empty()
                                          : *(meta.*(field.number)) != 0.0;
            if (first_filled) {
                const std::string first = field.kind == MetaKind::Text ? quoted(*(meta.*(field.text)))
                                                                       : text::plain_float_text(*(meta.*(field.number)));
                warn(key, "W110", header + " is given again; the first value " + first + " is kept");
            } else {
                warn(key, "W110", header + " is given again; the first is empty, so this one is used");
            }
        }
        return true;
    }

    void handle_header(std::string_view key, std::string_view value) {
        std::string lower = text::to_lower(key);
        if (const MetaField* field = find_meta_field(lower)) {
            if (check_ != nullptr && !check_meta_header(*field, key, strip_quotes(value))) return;
            Meta single;
            set_meta_field(single, lower, strip_quotes(value));
            merge_meta_into(score_.meta, std::move(single));
        } else if (key == "REQUEST") {
            auto digits = ticks_request(value);
            if (digits)
                if (auto n = parse_int32(*digits)) {
                    ticks_per_beat_ = *n;
                    return;
                }
            if (check_ != nullptr && value.substr(0, 15) == "\"ticks_per_beat")
                warn(value, "W101", "the ticks per beat request is not read (it needs \"ticks_per_beat N\")");
        } else if (check_ != nullptr) {
            if (lower == "request")
                warn(key, "W101", "#" + std::string(key) + " is not read: the request header is #REQUEST");
            else if (starts_with_measure(key))
                warn(key, "W101", "#" + std::string(key) + " looks like a data line without its colon, so it is ignored");
        }
        // HISPEED, NOSPEED and every other header change nothing.
    }

    void handle_data(std::string_view key, std::string_view value) {
        KeyChars k(key);
        if (k.count != 5 && k.count != 6) {
            if (check_ != nullptr) unmatched_data(key);
            return;
        }
        std::int64_t measure = 0;
        if (k.measure_digits()) {
            measure = parse_int64(key.substr(0, k.offset[3])).value_or(0);
            if (check_ != nullptr) note_measure(measure);
        }

        if (k.count == 5 && k.measure_digits() && k.c[3] == U'0' && k.c[4] == U'2') {
            Event e;
            e.bar = from_integer(measure);
            const auto length = parse_int64(text::trim(value));
            e.bar_length = from_integer(length.value_or(4));
            if (check_ != nullptr) {
                if (!length)
                    warn(value, "W101", "the bar length " + quoted(value) + " is not an integer, so 4 is used");
                else if (*length < 1)
                    warn(value, "W108", "a bar length below 1 gives the bar no time (or runs time backwards)");
            }
            score_.events.push_back(std::move(e));
            return;
        }
        if (k.count == 5 && k.c[0] == U'B' && k.c[1] == U'P' && k.c[2] == U'M') {
            if (check_ != nullptr && zero_quotient(value)) {
                error(value, "E001", "the tempo " + quoted(value) + " divides by zero, so the chart cannot be loaded");
                return;
            }
            // An unreadable value falls through, but no later pattern matches "BPM..".
            if (auto f = parse(value)) bpm_definitions_[two_char_id(k.c[3], k.c[4])] = *f;
            else if (check_ != nullptr)
                warn(value, "W101", "the tempo " + quoted(value) + " is not a number, so #" + std::string(key) +
                                        " stays undefined");
            return;
        }
        if (k.count == 5 && k.measure_digits() && k.c[3] == U'0' && k.c[4] == U'8') {
            for_each_pair(value, measure, [&](const Fraction& bar, char32_t c1, char32_t c2, std::size_t i) {
                const auto& bpm = bpm_definitions_[two_char_id(c1, c2)];
                if (!bpm) {
                    if (check_ != nullptr) {
                        place_note(value, i);
                        const TextPlace at = check_->places.back();
                        check_->places.pop_back();
                        std::string id;
                        id += static_cast<char>(c1 < 128 ? c1 : '?');
                        id += static_cast<char>(c2 < 128 ? c2 : '?');
                        check_->diagnostics.push_back(
                            Diagnostic{at.line, at.column, Severity::warning, "W102",
                                       "the tempo #BPM" + id + " is not defined above this line, so no tempo change is made"});
                    }
                    return;
                }
                Event e;
                e.bar = bar;
                e.bpm = *bpm;
                score_.events.push_back(std::move(e));
            });
            return;
        }
        if (k.count == 5 && k.c[0] == U'T' && k.c[1] == U'I' && k.c[2] == U'L') {
            read_speed_table(strip_quotes(value));
            return;
        }
        if (!k.measure_digits()) {
            if (check_ != nullptr) unmatched_data(key);
            return;
        }
        const char32_t kind = k.c[3];
        if (k.count == 5 && (kind == U'1' || kind == U'5')) {
            const std::int32_t lane = base36_digit(k.c[4]);
            const bool tap = kind == U'1';
            for_each_pair(value, measure, [&](const Fraction& bar, char32_t c1, char32_t c2, std::size_t i) {
                if (check_ != nullptr) place_note(value, i);
                const NoteCommon c = placed(bar, lane, c1, c2);
                if (tap) score_.notes.emplace_back(TapNote{c});
                else score_.notes.emplace_back(DirectionalNote{c});
            });
        } else if (k.count == 6 && (kind == U'3' || kind == U'9')) {
            const std::int32_t lane = base36_digit(k.c[4]);
            const std::int32_t channel = base36_digit(k.c[5]);
            const bool guide = kind == U'9';
            for_each_pair(value, measure, [&](const Fraction& bar, char32_t c1, char32_t c2, std::size_t i) {
                if (check_ != nullptr) place_note(value, i);
                SlideStep s;
                static_cast<NoteCommon&>(s) = placed(bar, lane, c1, c2);
                s.channel = channel;
                s.is_guide = guide;
                score_.notes.emplace_back(std::move(s));
            });
        } else if (check_ != nullptr) {
            unmatched_data(key);
        }
    }

    void unmatched_data(std::string_view key) {
        warn(key, "W101", "#" + std::string(key) + ": matches no kind of data line, so it is ignored");
    }

    // A note at a bar and lane; its pair of characters gives its type and width.
    static NoteCommon placed(const Fraction& bar, std::int32_t lane, char32_t type, char32_t width) {
        NoteCommon c;
        c.bar = bar;
        c.lane = lane;
        c.width = base36_digit(width);
        c.note_type = base36_digit(type);
        return c;
    }

    // Calls f(measure + i/n, first, second) for every pair of characters at even
    // index i that is not "00"; n counts every character, a final odd one included.
    template <class F>
    void for_each_pair(std::string_view value, std::int64_t measure, F&& f) {
        // measure has at most three digits, so measure * n + i stays far from overflow,
        // and gcd(measure * n + i, n) = gcd(i, n) of two small numbers normalises it.
        auto at = [measure](std::size_t i, std::size_t n) {
            const std::size_t g = gcd_u64(i, n);
            const auto d = static_cast<std::int64_t>(n / g);
            return Fraction::raw(measure * d + static_cast<std::int64_t>(i / g), d);
        };
        if (text::is_ascii(value)) {
            // The usual case: the bytes are the characters. Most pairs are "00", so
            // runs of four are passed over with one comparison.
            const std::size_t n = value.size();
            const char* p = value.data();
            std::uint64_t zeros;
            std::memcpy(&zeros, "00000000", 8);
            for (std::size_t i = 0; i + 1 < n;) {
                if (i + 8 <= n) {
                    std::uint64_t block;
                    std::memcpy(&block, p + i, 8);
                    if (block == zeros) {
                        i += 8;
                        continue;
                    }
                }
                const char32_t c1 = static_cast<unsigned char>(p[i]);
                const char32_t c2 = static_cast<unsigned char>(p[i + 1]);
                if (c1 != U'0' || c2 != U'0') f(at(i, n), c1, c2, i);
                i += 2;
            }
            return;
        }
        chars_.clear();
        for (std::size_t pos = 0; pos < value.size();) chars_.push_back(decode(value, pos));
        const std::size_t n = chars_.size();
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            char32_t c1 = chars_[i], c2 = chars_[i + 1];
            if (c1 == U'0' && c2 == U'0') continue;
            f(at(i, n), c1, c2, i);
        }
    }

    // Every non-overlapping (\d+)'(\d+):([^\s,]+), left to right. A failed attempt
    // resumes past the run that made it fail, so no digit run is scanned more than twice.
    void read_speed_table(std::string_view v) {
        std::vector<SpeedEntry> entries;
        auto speed_char = [](char32_t c) { return c != U',' && !is_white_space(c); };
        std::size_t pos = 0;
        while (pos < v.size()) {
            std::size_t s = pos;
            std::size_t e = skip_digits(v, s);
            if (e == s) {
                decode(v, pos);
                continue;
            }
            if (e == v.size() || v[e] != '\'') {
                pos = e;
                continue;
            }
            std::size_t g = e + 1;
            std::size_t f = skip_digits(v, g);
            std::size_t h = f < v.size() && v[f] == ':' ? skip_run(v, f + 1, speed_char) : f;
            if (f == g || h <= f + 1) {
                pos = g;  // a match may still start in the second digit run
                continue;
            }
            entries.push_back(SpeedEntry{parse_int32(v.substr(s, e - s)).value_or(0),
                                         parse_int32(v.substr(g, f - g)).value_or(0),
                                         parse_float_literal(v.substr(f + 1, h - f - 1)).value_or(1.0)});
            pos = h;
        }
        if (entries.empty()) return;
        if (check_ != nullptr && ticks_per_beat_ == 0) {
            error(v, "E003", "a speed table with 0 ticks per beat (#REQUEST) places its changes nowhere, so the chart cannot be loaded");
            return;
        }
        std::stable_sort(entries.begin(), entries.end(), [](const SpeedEntry& a, const SpeedEntry& b) {
            return a.measure != b.measure ? a.measure < b.measure : a.tick < b.tick;
        });
        const std::int64_t ticks_per_bar = 4 * static_cast<std::int64_t>(ticks_per_beat_);
        for (const SpeedEntry& entry : entries) {
            Event e;
            e.bar = from_integer(entry.measure) + Fraction(entry.tick, ticks_per_bar);
            e.speed = entry.speed;
            score_.events.push_back(std::move(e));
        }
    }

    Score score_;
    std::int32_t ticks_per_beat_ = 480;
    // Tempo ids are two base-36 digits, so a flat table covers them all.
    std::array<std::optional<Fraction>, 36 * 36> bpm_definitions_{};
    std::vector<char32_t> chars_;
    Checking* check_ = nullptr;
    std::int64_t line_no_ = 0;
};

}  // namespace

Score read_sus(std::string_view text) {
    // A leading UTF-8 byte-order mark is no part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    SusReader reader;
    return reader.read(text);
}

CheckedSus check_sus(std::string_view text) {
    // A byte-order mark before the first line is no part of it, for the loader too.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Checking check;
    SusReader reader(check);
    CheckedSus out;
    out.score = reader.read(text);
    out.diagnostics = std::move(check.diagnostics);
    out.note_places = std::move(check.places);
    return out;
}

}  // namespace qs
