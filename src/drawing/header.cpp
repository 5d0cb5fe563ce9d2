/*
 * Plans and writes, as SVG, the header of facts above a chart picture. plan_fact_header turns the
 * chart facts into HeaderRow values and sums their heights with row_height. Each text is shrunk
 * with fit_lines, which reruns wrap at falling whole sizes, and its width is only estimated from
 * fixed per-character advances in em. put_fact_header walks the same rows with the same
 * row_height, so the written header spans the planned height. put_header_rules supplies the
 * colours its classes refer to.
 */
#include "drawing/header.h"

#include <algorithm>
#include <cmath>

#include "drawing/picture.h"
#include "text/unicode.h"

namespace qs {

namespace {

// Estimated advance of one code point in em: a full em for wide characters, 0.3 for a space,
// nothing for combining marks, and the caller's `narrow` figure for anything else.
double char_em(char32_t c, double narrow) {
    if (text::is_wide(c)) return 1.0;
    if (c == U' ') return 0.3;
    if (text::is_combining(c)) return 0.0;
    return narrow;
}

void trim_spaces(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t lead = 0;
    while (lead < s.size() && s[lead] == ' ') ++lead;
    s.erase(0, lead);
}

// The text broken greedily into lines of at most `room_em`.
std::vector<std::string> wrap(std::string_view text, double room_em, double narrow) {
    std::vector<std::string> lines;
    std::string line;
    double line_em = 0.0;
    std::size_t break_at = 0;  // a place in `line` where it may break; 0: none
    // Every finished line is trimmed here and dropped if only spaces remain, so the result holds
    // no empty lines.
    auto push = [&](std::string piece) {
        trim_spaces(piece);
        if (!piece.empty()) lines.push_back(std::move(piece));
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        // decode moves `pos` past one UTF-8 code point, and `bytes` keeps that code point's own
        // bytes for the line.
        const char32_t c = text::decode(text, pos);
        const std::string_view bytes = text.substr(start, pos - start);
        const double e = char_em(c, narrow);
        const bool wide = text::is_wide(c);
        if (c == U' ') {
            // Leading spaces are dropped. A space, or a wide character after other text, records a
            // break just before itself, so CJK text may break between any two characters.
            if (line.empty()) continue;
            break_at = line.size();
        } else if (wide && !line.empty()) {
            break_at = line.size();
        }
        // Only a non-space can overflow; spaces may run past the room and are trimmed when pushed.
        // Example with room 3 em and narrow 0.6: after "abc d" (2.7 em), an "e" would reach 3.3,
        // so "abc" is pushed and "d" carries over, giving "abc" and "def".
        if (c != U' ' && line_em + e > room_em && !line.empty()) {
            if (break_at > 0) {
                std::string rest = line.substr(break_at);
                line.resize(break_at);
                push(std::move(line));
                trim_spaces(rest);
                line = std::move(rest);
            } else {
                push(std::move(line));
                line.clear();
            }
            break_at = 0;
            // The carried text is remeasured; if it and the new character still overflow, it is
            // pushed alone.
            line_em = text_width_em(line, narrow);
            if (line_em + e > room_em && !line.empty()) {
                push(std::move(line));
                line.clear();
                line_em = 0.0;
            }
        }
        line.append(bytes);
        line_em += e;
        if (wide) break_at = line.size();
    }
    // Empty or all-space text therefore yields no lines.
    push(std::move(line));
    return lines;
}

// Names the difficulties have a colour for.
constexpr std::string_view KNOWN_DIFFICULTIES[] = {"easy", "normal", "hard", "expert", "master", "append"};

// Largest font sizes each row's fit starts from, written as px; SMALLEST is the floor of every
// fit.
constexpr double TITLE_LARGEST = 64.0;
constexpr double SUBTITLE_LARGEST = 30.0;
constexpr double PEOPLE_LARGEST = 24.0;
constexpr double FACTS_LARGEST = 24.0;
constexpr double CREDIT_LARGEST = 16.0;
constexpr double BADGE_LARGEST = 22.0;
constexpr double SMALLEST = 10.0;
constexpr double TITLE_TWO_LINES = 36.0;  // the smallest title kept to two lines
// Line pitch and the room above the first baseline and below the last, in em: enough
// for the tallest fallback fonts (CJK fonts reach about 1.16 em up and 0.29 em down).
constexpr double PITCH = 1.5;
constexpr double ASCENT = 1.16;
constexpr double DESCENT = 0.34;
constexpr double BADGE_PAD = 10.0;
constexpr double BADGE_GAP = 18.0;

// A row's height from its top to below its last line, counting at least one line. Example: size 24
// with two lines gives 24 × (1.16 + 0.34 + 1.5) = 72. A badge adds 4 above and below its one line,
// and the taller of the two wins.
double row_height(const HeaderRow& row) {
    const auto n = static_cast<double>(std::max<std::size_t>(row.text.lines.size(), 1));
    const double text = row.text.size * (ASCENT + DESCENT + (n - 1.0) * PITCH);
    const double badge = row.badge.empty() ? 0.0 : row.badge_size * (ASCENT + DESCENT) + 2.0 * 4.0;
    return std::max(text, badge);
}

// CSS for the header's classes; DARK_RULES has the same selectors, and the names after "badge-"
// are those KNOWN_DIFFICULTIES can add.
constexpr char LIGHT_RULES[] =
    ".header-facts .badge { fill: #37474F; }\n"
    ".header-facts .badge-easy { fill: #2E7D32; }\n"
    ".header-facts .badge-normal { fill: #1565C0; }\n"
    ".header-facts .badge-hard { fill: #B26A00; }\n"
    ".header-facts .badge-expert { fill: #C62828; }\n"
    ".header-facts .badge-master { fill: #6A1B9A; }\n"
    ".header-facts .badge-append { fill: #AD1457; }\n"
    ".header-facts .badge-text { fill: #FFFFFF; }\n"
    ".header-facts .header-people, .header-facts .header-numbers { fill: #263238; }\n"
    ".header-facts .header-credit { fill: #607D8B; font-weight: 400; }\n";

constexpr char DARK_RULES[] =
    ".header-facts .badge { fill: #546E7A; }\n"
    ".header-facts .badge-easy { fill: #388E3C; }\n"
    ".header-facts .badge-normal { fill: #1E88E5; }\n"
    ".header-facts .badge-hard { fill: #C77800; }\n"
    ".header-facts .badge-expert { fill: #D32F2F; }\n"
    ".header-facts .badge-master { fill: #8E24AA; }\n"
    ".header-facts .badge-append { fill: #C2185B; }\n"
    ".header-facts .badge-text { fill: #FFFFFF; }\n"
    ".header-facts .header-people, .header-facts .header-numbers { fill: #E3E9EC; }\n"
    ".header-facts .header-credit { fill: #90A4AE; font-weight: 400; }\n";

// A value of only spaces and tabs counts as absent.
bool present(const std::optional<std::string>& s) {
    if (!s) return false;
    return std::any_of(s->begin(), s->end(), [](char c) { return c != ' ' && c != '\t'; });
}

}  // namespace

// Each whole size from `largest` down is tried with the room converted to em at that size. At the
// floor the lines are returned however many there are, so the loop ends. Example: a room of 600
// gives 9.375 em per line at 64 and 9.52 at 63.
FittedLines fit_lines(std::string_view text, double room, double largest, double smallest, std::size_t max_lines,
                      double narrow) {
    const double low = std::trunc(std::max(1.0, smallest));
    double size = std::max(low, std::trunc(largest));
    for (;; size -= 1.0) {
        std::vector<std::string> lines = wrap(text, room / size, narrow);
        if (lines.size() <= max_lines || size <= low) return FittedLines{std::move(lines), size};
    }
}

// A comma goes before digit i when the digits from i on number a multiple of three: 1234567 gets
// commas before i = 1 and i = 4, giving "1,234,567".
std::string grouped_int(std::int64_t value) {
    std::string digits;
    append_int(digits, value < 0 ? -value : value);
    std::string t = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) t.push_back(',');
        t.push_back(digits[i]);
    }
    return t;
}

std::string tempo_text(const TempoFacts& bpm) {
    std::string t;
    put(t, Num{bpm.main});
    if (bpm.min != bpm.max) put(t, " (", Num{bpm.min}, "\xE2\x80\x93", Num{bpm.max}, ")");
    return t;
}

// Rows come in a fixed order: title, subtitle, people, badge and numbers, then credit. The title
// and credit rows are always present, and room is floored at 1 so every fit gets a positive width.
FactHeader plan_fact_header(const ChartFacts& facts, std::string_view credit, double room) {
    FactHeader header;
    room = std::max(room, 1.0);
    auto add = [&](std::string cls, std::string_view text, double largest, double narrow, std::size_t lines,
                   double gap) -> HeaderRow& {
        HeaderRow& row = header.rows.emplace_back();
        row.cls = std::move(cls);
        row.text = fit_lines(text, room, largest, SMALLEST, lines, narrow);
        // The first row's gap is forced to zero, so the header's top is the title's top.
        row.gap = header.rows.size() == 1 ? 0.0 : gap;
        return row;
    };
    // The title on two lines while that keeps it large, else on three.
    const std::string_view title = present(facts.title) ? std::string_view(*facts.title) : "Untitled";
    HeaderRow& first = add("title", title, TITLE_LARGEST, NARROW_BOLD, 2, 0.0);
    // A two-line title below 36 is refitted with up to three lines, which may keep it larger.
    if (first.text.size < TITLE_TWO_LINES) first.text = fit_lines(title, room, TITLE_LARGEST, SMALLEST, 3, NARROW_BOLD);
    const double title_size = first.text.size;
    // The subtitle never larger than the title.
    if (present(facts.subtitle)) {
        add("subtitle header-subtitle", *facts.subtitle, std::min(SUBTITLE_LARGEST, std::max(SMALLEST, title_size)),
            NARROW_BOLD, 2, 2.0);
    }
    // The artist and the designer on one line, or each on its own when they share none.
    std::string artist, designer;
    if (present(facts.artist)) put(artist, "Artist: ", std::string_view(*facts.artist));
    if (present(facts.designer)) put(designer, "Chart: ", std::string_view(*facts.designer));
    std::string people = artist;
    if (!designer.empty()) put(people, people.empty() ? "" : "  \xC2\xB7  ", designer);
    // If the joined names must shrink below 24 to fit one line, artist and designer get a row
    // each, the second 2 below the first; otherwise one row holds whichever names are there.
    if (!artist.empty() && !designer.empty() &&
        fit_lines(people, room, PEOPLE_LARGEST, SMALLEST, 1, NARROW_BOLD).size < PEOPLE_LARGEST) {
        add("subtitle header-people", artist, PEOPLE_LARGEST, NARROW_BOLD, 2, 6.0);
        add("subtitle header-people", designer, PEOPLE_LARGEST, NARROW_BOLD, 2, 2.0);
    } else if (!people.empty()) {
        add("subtitle header-people", people, PEOPLE_LARGEST, NARROW_BOLD, 2, 6.0);
    }

    // The badge, then the numbers beside it.
    std::string badge;
    std::string badge_class = "badge";
    if (present(facts.difficulty)) {
        std::optional<double> v = parse_float_literal(*facts.difficulty);
        // A difficulty that reads as the number zero adds no badge text; a lower-case match with a
        // known name adds a class such as " badge-expert".
        if (!(v && *v == 0.0)) {
            badge = text::to_upper(*facts.difficulty);
            const std::string lower = text::to_lower(*facts.difficulty);
            for (std::string_view known : KNOWN_DIFFICULTIES) {
                if (lower == known) put(badge_class, " badge-", known);
            }
        }
    }
    if (present(facts.level)) put(badge, badge.empty() ? "" : " ", std::string_view(*facts.level));
    std::string numbers;
    // Each fact stays on one line (no-break spaces inside it); the lines break between them.
    constexpr std::string_view NBSP = "\xC2\xA0";
    if (facts.bpm.main > 0.0) {
        std::string tempo = tempo_text(facts.bpm);
        // Searching again from `at` cannot find the inserted bytes, which hold no ASCII space.
        for (std::size_t at = tempo.find(' '); at != std::string::npos; at = tempo.find(' ', at)) {
            tempo.replace(at, 1, NBSP);
        }
        put(numbers, "BPM", NBSP, tempo);
    }
    if (facts.notes.total > 0) {
        put(numbers, numbers.empty() ? "" : "  \xC2\xB7  ", clock_text(facts.length_seconds), "  \xC2\xB7  ",
            grouped_int(facts.combo), NBSP, "combo");
    }
    if (!badge.empty() || !numbers.empty()) {
        double badge_size = 0.0, badge_width = 0.0;
        if (!badge.empty()) {
            // A badge wider than the row shrinks (it is one line); the numbers then wrap below it.
            const double em = text_width_em(badge, NARROW_BOLD);
            // The largest whole size at which the one-line badge and its padding fit the room,
            // kept within 10 to 22. Example: 6 em in a room of 400 gives trunc(380 / 6) = 63,
            // capped to 22, and a width of 6 × 22 + 20 = 152.
            badge_size = std::max(SMALLEST, std::min(BADGE_LARGEST, std::trunc((room - 2.0 * BADGE_PAD) / em)));
            badge_width = em * badge_size + 2.0 * BADGE_PAD;
        }
        const double beside = room - (badge.empty() ? 0.0 : badge_width + BADGE_GAP);
        HeaderRow& row = header.rows.emplace_back();
        row.cls = "subtitle header-numbers";
        row.gap = 8.0;
        row.badge = std::move(badge);
        row.badge_class = std::move(badge_class);
        row.badge_size = badge_size;
        row.badge_width = badge_width;
        // With 80 or more units beside the badge, the numbers share its row; otherwise that row
        // keeps only the badge and the numbers get a row below.
        if (beside >= 8.0 * SMALLEST) {
            row.text = fit_lines(numbers, beside, FACTS_LARGEST, SMALLEST, 2, NARROW_BOLD);
        } else if (!numbers.empty()) {
            add("subtitle header-numbers", numbers, FACTS_LARGEST, NARROW_BOLD, 2, 8.0);
        }
    }
    // Added even for an empty credit, which still takes the 10 gap and one line's height, 16 × 1.5
    // = 24.
    add("subtitle header-credit", credit, CREDIT_LARGEST, NARROW_PLAIN, 2, 10.0);
    for (const HeaderRow& row : header.rows) header.height += row.gap + row_height(row);
    return header;
}

void put_fact_header(TextBuffer& out, const FactHeader& header, double x, double top) {
    put(out, "<g class=\"header-facts\">");
    double y = top;
    for (const HeaderRow& row : header.rows) {
        y += row.gap;
        const double h = row_height(row);
        double tx = x;
        if (!row.badge.empty()) {
            const double bh = row.badge_size * (ASCENT + DESCENT) + 8.0;
            // With text on the row, the box is placed so the badge's baseline, 4 into the box plus
            // its ascent, meets the row's first baseline; without text the box starts at the row
            // top. Example: text 24 and badge 22 give by = y + 27.84 − 25.52 − 4 = y − 1.68.
            const double by = row.text.lines.empty() ? y : y + row.text.size * ASCENT - row.badge_size * ASCENT - 4.0;
            put(out, "<rect x=\"", Rounded{x}, "\" y=\"", Rounded{by}, "\" width=\"", Rounded{row.badge_width},
                "\" height=\"", Rounded{bh}, "\" rx=\"", Rounded{bh / 4.0}, "\" class=\"", std::string_view(row.badge_class),
                "\"/><text x=\"", Rounded{x + BADGE_PAD}, "\" y=\"", Rounded{by + 4.0 + row.badge_size * ASCENT},
                "\" style=\"font-size: ", Rounded{row.badge_size}, "px; font-weight: 900; text-anchor: start\" class=\"subtitle badge-text\">",
                Esc{row.badge}, "</text>");
            tx = x + row.badge_width + BADGE_GAP;
        }
        // Baselines start ASCENT below the row top and step by PITCH, as row_height assumes.
        double baseline = y + row.text.size * ASCENT;
        for (const std::string& line : row.text.lines) {
            put(out, "<text x=\"", Rounded{tx}, "\" y=\"", Rounded{baseline}, "\" style=\"font-size: ",
                Rounded{row.text.size}, "px; text-anchor: start\" class=\"", std::string_view(row.cls), "\">", Esc{line},
                "</text>");
            baseline += row.text.size * PITCH;
        }
        y += h;
    }
    put(out, "</g>");
}

// sizeof counts the array's terminating null, so one byte less is appended.
void put_header_rules(TextBuffer& out, Theme theme) {
    if (theme == Theme::dark) {
        out.append(std::string_view(DARK_RULES, sizeof(DARK_RULES) - 1));
    } else {
        out.append(std::string_view(LIGHT_RULES, sizeof(LIGHT_RULES) - 1));
    }
}

}  // namespace qs
