/*
 * Turns a chart's text into author-facing diagnostics by running the same readers the loader uses
 * and then inspecting the finished notes. check_chart_file reads the file, picks the JSON or SUS
 * reader, and passes the text to check_text_reading. That function collects the reader's errors
 * and warnings and adds note_diagnostics' checks on lane width, note types, stacking and slide
 * chains, then sorts everything by line and column. Warnings for a missing jacket or wave file are
 * added last. note_line_bars reuses the same readers to map each note-writing line to the earliest
 * whole bar it writes.
 */
#include "check/check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

#include "fraction/fraction.h"
#include "score/finish.h"
#include "score/load/load.h"
#include "score/sus.h"
#include "score/timing/timing.h"
#include "score_json/score_json.h"
#include "text/ascii.h"
#include "text/lines.h"
#include "text/unicode.h"

namespace qs {
namespace {

Diagnostic at_start(Severity severity, std::string code, std::string message) {
    return Diagnostic{1, 1, severity, std::move(code), std::move(message)};
}

// The number after `word` in the JSON reader's "... at line L column C".
std::int64_t number_after(std::string_view detail, std::string_view word) {
    const std::size_t at = detail.rfind(word);
    if (at == std::string_view::npos) return 1;
    std::size_t p = at + word.size();
    std::size_t e = p;
    while (e < detail.size() && detail[e] >= '0' && detail[e] <= '9') ++e;
    const auto n = parse_int64(detail.substr(p, e - p));
    // A missing word, no digits, a value that does not parse or one below 1 all fall back to 1, so
    // the diagnostic still gets a usable position.
    return n && *n >= 1 ? *n : 1;
}

// Only syntax errors carry a position (E004); every other read failure, such as a wrong shape,
// becomes E005 at 1:1.
Diagnostic json_failure(const Failure& f) {
    if (f.kind == FailureKind::json_syntax)
        return Diagnostic{number_after(f.detail, "at line "), number_after(f.detail, " column "), Severity::error,
                          "E004", f.detail};
    return at_start(Severity::error, "E005", f.detail);
}

// "bar 17", "bar 17 + 1/8"
std::string bar_text(const Fraction& bar) {
    // floor keeps the remainder non-negative: 17 1/8 gives "bar 17 + 1/8", and -1/4 gives floor -1
    // and rest 3/4, so "bar -1 + 3/4".
    const std::int64_t whole = floor(bar);
    std::string out = "bar " + std::to_string(whole);
    const Fraction rest = bar - from_integer(whole);
    if (rest.numerator != 0) out += " + " + std::to_string(rest.numerator) + "/" + std::to_string(rest.denominator);
    return out;
}

std::string where(const Note& n) {
    return bar_text(bar(n)) + ", lane " + std::to_string(lane(n));
}

// Lanes 2 through 13 are the playing field; note_diagnostics skips notes outside it.
bool in_field(const Note& n) { return lane(n) >= 2 && lane(n) <= 13; }

// The named types; for taps also 3 and 4, which the game's charts use often and which
// are drawn as ordinary taps (telling each of them would bury every other warning).
bool known_type(const Note& n) {
    // Any note that is neither a tap nor a directional note is checked against the slide step
    // types.
    const std::int32_t t = note_type(n);
    if (std::holds_alternative<TapNote>(n))
        return t == tap_type::TAP || t == tap_type::CRITICAL || t == 3 || t == 4 || tap_type::is_trace(t) ||
               tap_type::is_hidden(t);
    if (std::holds_alternative<DirectionalNote>(n))
        return t == directional_type::FLICK || directional_type::is_curve(t) || directional_type::is_slanted(t);
    return t == step_type::UNTYPED || t == step_type::START || t == step_type::END || t == step_type::RELAY ||
           t == step_type::INVISIBLE_RELAY;
}

const char* kind_name(const Note& n) {
    if (std::holds_alternative<TapNote>(n)) return "tap";
    if (std::holds_alternative<DirectionalNote>(n)) return "directional note";
    return std::get<SlideStep>(n).is_guide ? "guide step" : "slide step";
}

// The line of the first header naming `field` (lower case), or 1.
std::int64_t header_line(std::string_view text, std::string_view field) {
    // Every line is counted even after a match, but only the first match is kept.
    std::int64_t line_no = 0, found = 0;
    text::for_each_line(text, [&](std::string_view line) {
        ++line_no;
        if (found != 0) return;
        line = text::trim(line);
        // The line must be longer than '#' plus the field name, so at least one character follows
        // the name.
        if (line.size() <= field.size() + 1 || line[0] != '#') return;
        // The name is matched without regard to ASCII case, so "#WAVE" and "#wave" both match the
        // field "wave".
        if (!text::equals_ascii_lower(line.substr(1, field.size()), field)) return;
        std::size_t p = field.size() + 1;
        std::size_t next = p;
        // The character right after the name must be white space, so the field "wave" matches
        // "#WAVE song.ogg" but not "#WAVEOFFSET 0".
        if (text::is_white_space(text::decode(line, next))) found = line_no;
    });
    return found != 0 ? found : 1;
}

std::vector<Diagnostic> missing_side_files(std::string_view path, std::string_view text, bool json,
                                           const Meta& meta) {
    std::vector<Diagnostic> out;
    // The folder is the path up to and including its last '/', or "." when the path has none.
    const std::size_t slash = path.rfind('/');
    const std::filesystem::path folder(slash == std::string_view::npos ? std::string(".")
                                                                      : std::string(path.substr(0, slash + 1)));
    auto look = [&](const std::optional<std::string>& name, std::string_view field, const char* what) {
        // Unset and empty names are skipped, and so is any name containing "://", which is not
        // looked for as a file.
        if (!name || name->empty() || name->find("://") != std::string::npos) return;
        std::error_code ec;
        const std::filesystem::path file = folder / std::filesystem::path(*name);
        // With an error_code, exists does not throw; on an error it returns false, so an
        // unreadable folder also produces the warning.
        if (std::filesystem::exists(file, ec)) return;
        const std::int64_t line = json ? 1 : header_line(text, field);
        out.push_back(Diagnostic{line, 1, Severity::warning, "W111",
                                 std::string("the ") + what + " '" + *name +
                                     "' is not in the chart's folder, so it will not be found"});
    };
    look(meta.jacket, "jacket", "jacket");
    look(meta.wave, "wave", "wave file");
    return out;
}

// Byte offsets into `text` as lines and columns (in characters), from 1.
std::vector<TextPlace> places_of(std::string_view text, const std::vector<std::size_t>& offsets) {
    // line_starts holds the byte offset at which each line begins, starting with 0 for the first
    // line.
    std::vector<std::size_t> line_starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') line_starts.push_back(i + 1);
    std::vector<TextPlace> out;
    out.reserve(offsets.size());
    for (std::size_t off : offsets) {
        // Offsets past the end are clamped to the end, so they land on the last line.
        off = std::min(off, text.size());
        // upper_bound finds the first line start beyond the offset; the one before it begins the
        // offset's line, and its index plus one is the line number.
        const auto it = std::upper_bound(line_starts.begin(), line_starts.end(), off) - 1;
        std::int64_t column = 1;
        for (std::size_t i = *it; i < off; ++i) column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        out.push_back(TextPlace{static_cast<std::int64_t>(it - line_starts.begin()) + 1, column});
    }
    return out;
}

// The stable sort keeps diagnostics at the same place in the order they were produced.
void sort_by_place(std::vector<Diagnostic>& d) {
    std::stable_sort(d.begin(), d.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return std::tie(a.line, a.column) < std::tie(b.line, b.column);
    });
}

// JSON reading stops at its first failure and yields that single error, with no metadata passed
// out. SUS reading yields a score alongside its diagnostics, so its metadata is passed out even
// when errors were found.
std::vector<Diagnostic> check_text_reading(std::string_view text, bool json, Meta* meta_out) {
    std::vector<Diagnostic> out;
    if (json) {
        std::vector<std::size_t> offsets;
        auto got = read_chart_json_placed(text, offsets);
        if (!got.ok()) {
            out.push_back(json_failure(got.error()));
            return out;
        }
        // note_diagnostics already sorts its output and the JSON reader adds no warnings here, so
        // no further sort is needed.
        out = note_diagnostics(got.value(), places_of(text, offsets));
        if (meta_out != nullptr) *meta_out = got.value().meta;
        return out;
    }
    CheckedSus sus = check_sus(text);
    out = std::move(sus.diagnostics);
    std::vector<Diagnostic> notes = note_diagnostics(sus.score, sus.note_places);
    out.insert(out.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
    // The reader's diagnostics and the note diagnostics are joined; sorting interleaves them by
    // place.
    sort_by_place(out);
    if (meta_out != nullptr) *meta_out = std::move(sus.score.meta);
    return out;
}

}  // namespace

// places[i] locates note i of score.notes; a note beyond the end of places gets a default
// TextPlace.
std::vector<Diagnostic> note_diagnostics(const Score& score, std::span<const TextPlace> places) {
    std::vector<Diagnostic> out;
    const auto& notes = score.notes;
    auto place = [&](std::size_t i) { return i < places.size() ? places[i] : TextPlace{}; };
    auto warn = [&](std::size_t i, const char* code, std::string message) {
        const TextPlace p = place(i);
        out.push_back(Diagnostic{p.line, p.column, Severity::warning, code, std::move(message)});
    };
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        if (!in_field(n)) continue;  // made into a skill or fever event
        // The rightmost lane covered is lane + width - 1: a note at lane 12 of width 3 reaches
        // lane 14 and is warned about.
        if (lane(n) + width(n) - 1 > 13)
            warn(i, "W103",
                 std::string("the ") + kind_name(n) + " at " + where(n) + " is " + std::to_string(width(n)) +
                     " lanes wide, which carries it past the last lane (13)");
        if (!known_type(n))
            warn(i, "W109",
                 std::string("the ") + kind_name(n) + " at " + where(n) + " has the unknown type " +
                     std::to_string(note_type(n)) + ", so it is drawn as an ordinary one");
    }
    // Stacked: active notes other than guide steps at one bar and lane.
    std::map<std::pair<Fraction, std::int32_t>, NoteIndex, bool (*)(const std::pair<Fraction, std::int32_t>&,
                                                                    const std::pair<Fraction, std::int32_t>&)>
        seen([](const std::pair<Fraction, std::int32_t>& a, const std::pair<Fraction, std::int32_t>& b) {
            // Bars are ordered with compare, and lanes break ties between equal bars.
            const int c = compare(a.first, b.first);
            return c != 0 ? c < 0 : a.second < b.second;
        });
    for (NoteIndex i : score.active_notes) {
        // Active indices outside the notes are skipped rather than read.
        if (i >= notes.size()) continue;
        const Note& n = notes[i];
        if (const auto* s = std::get_if<SlideStep>(&n); s != nullptr && s->is_guide) continue;
        // try_emplace keeps the first note at a bar and lane; each later note at the same place is
        // warned about and names that first note's line.
        auto [it, fresh] = seen.try_emplace({bar(n), lane(n)}, i);
        if (fresh) continue;
        const TextPlace first = place(it->second);
        warn(i, "W104",
             std::string("the ") + kind_name(n) + " at " + where(n) + " is stacked on the " +
                 kind_name(notes[it->second]) + " of line " + std::to_string(first.line));
    }
    // Slides: walk each chain from its head.
    for (NoteIndex i : score.active_notes) {
        if (i >= notes.size()) continue;
        const auto* s = std::get_if<SlideStep>(&notes[i]);
        // Only a step that is its own head starts a walk, so each chain is reported at most once.
        if (s == nullptr || s->head != i) continue;
        std::size_t steps = 1;
        NoteIndex last = i;
        // Steps are bounded by the note count, so next links that form a cycle cannot loop
        // forever.
        while (steps <= notes.size()) {
            const auto* cur = std::get_if<SlideStep>(&notes[last]);
            // The walk ends at a note that is not a step or at a next link outside the notes; last
            // is then the chain's final step.
            if (cur == nullptr || cur->next >= notes.size()) break;
            last = cur->next;
            ++steps;
        }
        const char* what = s->is_guide ? "guide" : "slide";
        // A one-step chain is warned about at its head; a longer one whose final step is not END
        // is warned about at that final step.
        if (steps == 1)
            warn(i, "W105", std::string("the ") + what + " at " + where(notes[i]) + " on channel " +
                                std::to_string(s->channel) + " has a single step, so there is nothing to hold");
        else if (note_type(notes[last]) != step_type::END)
            warn(last, "W106", std::string("the ") + what + " on channel " + std::to_string(s->channel) +
                                   " starting at " + bar_text(bar(notes[i])) + " has no end step, so it is left open");
    }
    sort_by_place(out);
    return out;
}

std::vector<Diagnostic> check_chart_text(std::string_view text, bool json) {
    return check_text_reading(text, json, nullptr);
}

// A file that cannot be read yields exactly one error: E007 for content that is not text, E006
// otherwise, with the failure's detail appended.
std::vector<Diagnostic> check_chart_file(std::string_view path) {
    auto file = read_text_file(path);
    if (!file.ok()) {
        const Failure& f = file.error();
        if (f.kind == FailureKind::not_text)
            return {at_start(Severity::error, "E007", "the file is not UTF-8 text")};
        return {at_start(Severity::error, "E006", "the file cannot be read: " + f.detail)};
    }
    const std::string& text = file.value();
    // The reader is chosen by a JSON extension or by the text looking like JSON, as in
    // note_line_bars_file.
    const bool json = is_json_extension(path) || looks_like_json(text);
    Meta meta;
    std::vector<Diagnostic> out = check_text_reading(text, json, &meta);
    const bool failed = std::any_of(out.begin(), out.end(), [](const Diagnostic& d) { return d.severity == Severity::error; });
    // A failed JSON read leaves meta unset, so side files are checked for JSON only after a
    // successful read; SUS metadata exists even after errors.
    if (!failed || !json) {
        std::vector<Diagnostic> side = missing_side_files(path, text, json, meta);
        out.insert(out.end(), std::make_move_iterator(side.begin()), std::make_move_iterator(side.end()));
        sort_by_place(out);
    }
    return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> note_line_bars(std::string_view text, bool json) {
    std::map<std::int64_t, std::int64_t> bars;
    auto note_at = [&](std::int64_t line, const Note& n) {
        const std::int64_t b = floor(bar(n));
        auto [it, fresh] = bars.emplace(line, b);
        // A line that writes several notes keeps the smallest whole bar: notes at 3 1/2 and 2 1/4
        // on one line leave 2.
        if (!fresh && b < it->second) it->second = b;
    };
    if (json) {
        std::vector<std::size_t> offsets;
        auto got = read_chart_json_placed(text, offsets);
        if (!got.ok()) return {};
        const std::vector<TextPlace> places = places_of(text, offsets);
        const std::vector<Note>& notes = got.value().notes;
        // Notes without a place are not mapped.
        for (std::size_t i = 0; i < notes.size() && i < places.size(); ++i) note_at(places[i].line, notes[i]);
    } else {
        const CheckedSus sus = check_sus(text);
        const std::vector<Note>& notes = sus.score.notes;
        for (std::size_t i = 0; i < notes.size() && i < sus.note_places.size(); ++i) {
            note_at(sus.note_places[i].line, notes[i]);
        }
    }
    // std::map iterates in key order, so the pairs come out in rising line order.
    return {bars.begin(), bars.end()};
}

std::vector<std::pair<std::int64_t, std::int64_t>> note_line_bars_file(std::string_view path) {
    auto file = read_text_file(path);
    if (!file.ok()) return {};
    const std::string& text = file.value();
    return note_line_bars(text, is_json_extension(path) || looks_like_json(text));
}

}  // namespace qs
