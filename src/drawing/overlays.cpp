/*
 * Builds the skill and fever marks of one rendering from the chart's events. Each super-fever
 * event gives a fever band up to the music meta's fever end time, plus a score text. Each skill
 * event gives three nested bands, plus a score text when the meta holds one for that skill.
 * Seconds are turned back into bar positions through one bar-at-time table built from the events,
 * then rounded to the nearest fraction.
 */
#include "drawing/overlays.h"

#include <optional>
#include <string>
#include <utility>

#include "drawing/text_forms.h"
#include "score/finish.h"

namespace qs {

namespace {

// The ratio is scaled to a percentage before formatting, so 0.125 with prefix "+" is written from
// 12.5, followed by '%'.
std::string percent(const char* prefix, double ratio) {
    std::string s(prefix);
    append_two_decimals(s, ratio * 100.0);
    s.push_back('%');
    return s;
}

}  // namespace

std::vector<Overlay> compute_overlays(const DrawingOptions& options, const Score& score, TimingMap& timing) {
    std::vector<Overlay> overlays;
    // Without skill the result is empty, even when music meta is set.
    if (!options.skill) return overlays;
    const std::vector<Event>& events = score.events;
    const std::optional<MusicMeta>& mm = options.music_meta;
    const BarTimeTable bar_times = prepare_bar_at_time(events);
    auto at = [&](double seconds) { return nearest_fraction(bar_at_time(bar_times, seconds)); };
    // Fever marks need the meta for both their end time and their score, so without it only skill
    // bands are made.
    if (mm) {
        for (const Event& e : events) {
            if (!e.text || *e.text != SUPER_FEVER_TEXT) continue;
            overlays.emplace_back(OverlayRect{"fever-duration", e.bar, at(mm->fever_end_time)});
            overlays.emplace_back(OverlayText{"skill-score", percent("multi+", mm->fever_score), e.bar});
        }
    }
    // i counts skill events in chart order and indexes both score arrays. It advances even when no
    // text is emitted, so the k-th skill always pairs with the k-th entries.
    std::size_t i = 0;
    for (const Event& e : events) {
        if (!e.text || *e.text != SKILL_TEXT) continue;
        const double t = float_time(timing, e.bar);
        // The great band widens the 5 s skill by 1/12 s on each side, the perfect band by 1/24 s.
        // For a skill at 10 s: great runs 9.9167 to 15.0833, perfect 9.9583 to 15.0417, and the
        // duration runs from the event's bar to 15 s.
        overlays.emplace_back(OverlayRect{"skill-great", at(t - 1.0 / 12.0), at(t + 5.0 + 1.0 / 12.0)});
        overlays.emplace_back(OverlayRect{"skill-perfect", at(t - 1.0 / 24.0), at(t + 5.0 + 1.0 / 24.0)});
        overlays.emplace_back(OverlayRect{"skill-duration", e.bar, at(t + 5.0)});
        if (mm && i < mm->skill_score_solo.size() && i < mm->skill_score_multi.size()) {
            std::string s = percent("+", mm->skill_score_solo[i]);
            std::string m = percent("+", mm->skill_score_multi[i]);
            // Equal solo and multi texts collapse to one; otherwise the text reads "solo+S
            // multi+M".
            std::string text = s == m ? s : "solo" + s + " multi" + m;
            overlays.emplace_back(OverlayText{"skill-score", std::move(text), e.bar});
        }
        ++i;
    }
    return overlays;
}

}  // namespace qs
