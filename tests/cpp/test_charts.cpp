// The real chart collection through the whole core: every chart loads by path;
// re-timing a SUS chart under its own tempo and bar-length events gives back its bar
// positions (within the denominator limit of the bar-at-time computation); re-timed
// with odd tempos and offsets, every note keeps its moment and every column of the
// picture runs forward.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <tuple>
#include <vector>

#include "drawing/render.h"
#include "rebase/rebase.h"
#include "score/load/load.h"
#include "score/timing/timing.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> charts(const char* sub, const char* extension) {
    std::vector<fs::path> out;
    const fs::path dir = fs::path(QS_SHARED_DIR) / "charts" / sub;
    if (!fs::is_directory(dir)) return out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == extension) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

using Placed = std::tuple<double, std::int32_t, std::int32_t, std::int32_t>;

std::vector<Placed> active_positions(const Score& s) {
    std::vector<Placed> out;
    for (NoteIndex i : s.active_notes) {
        const Note& n = s.notes[i];
        out.emplace_back(to_float(bar(n)), lane(n), width(n), note_type(n));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Charts, EveryChartLoadsAndRenders) {
    auto files = charts("sus", ".sus");
    auto json = charts("json", ".json");
    files.insert(files.end(), json.begin(), json.end());
    if (files.empty()) GTEST_SKIP() << "shared charts folder not present";
    for (const fs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        auto loaded = open_score(p.string());
        ASSERT_TRUE(loaded.ok()) << loaded.error().detail;
        Score& score = loaded.value();
        DrawingOptions options = build_options(OptionInputs{});
        std::string svg = render_svg(options, score, nullptr).value();
        std::cout << p.filename().string() << ": " << score.active_notes.size() << " notes, "
                  << score.events.size() << " events, " << svg.size() << " bytes of SVG\n";
        EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
        EXPECT_TRUE(svg.ends_with("</svg>"));
    }
}

TEST(Charts, RetimingUnderOwnTimingKeepsBars) {
    auto files = charts("sus", ".sus");
    if (files.empty()) GTEST_SKIP() << "shared charts folder not present";
    std::size_t checked = 0;
    for (const fs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        auto loaded = open_score(p.string());
        ASSERT_TRUE(loaded.ok());
        Score& source = loaded.value();
        Rebase rebase;
        bool monotonic = true;
        for (const Event& e : source.events) {
            // Time runs backwards under a negative tempo; seconds then name no single bar.
            if ((e.bpm && *e.bpm < Fraction()) || (e.bar_length && *e.bar_length < Fraction())) monotonic = false;
            if (!e.bpm && !e.bar_length) continue;
            Event timing;
            timing.bar = e.bar;
            timing.bpm = e.bpm;
            timing.bar_length = e.bar_length;
            rebase.events.push_back(timing);
        }
        // The bar-at-time computation takes the first event to be at time 0.
        if (!monotonic || (!rebase.events.empty() && rebase.events.front().bar != Fraction())) continue;
        ++checked;
        Score result = apply_rebase(rebase, source);
        auto before = active_positions(source);
        auto after = active_positions(result);
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            ASSERT_NEAR(std::get<0>(before[i]), std::get<0>(after[i]), 1e-5) << "note " << i;
            ASSERT_EQ(std::get<1>(before[i]), std::get<1>(after[i])) << "note " << i;
            ASSERT_EQ(std::get<2>(before[i]), std::get<2>(after[i])) << "note " << i;
        }
    }
    EXPECT_GE(checked, 20u);
}

Event timing_event(double bar, double bpm, double bar_length, const char* section) {
    Event e;
    e.bar = from_float(bar);
    if (bpm != 0.0) e.bpm = from_float(bpm);
    if (bar_length != 0.0) e.bar_length = from_float(bar_length);
    if (section != nullptr) e.section = section;
    return e;
}

// Seconds of the chart's active notes (or all its notes), sorted.
std::vector<double> note_times(const Score& s, bool active_only) {
    TimingMap map = build_timing_map(s.events);
    std::vector<double> out;
    auto add = [&](const Note& n) { out.push_back(to_float(exact_time(map, bar(n)))); };
    if (active_only) {
        for (NoteIndex i : s.active_notes) add(s.notes[i]);
    } else {
        for (const Note& n : s.notes) add(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Charts, RetimedWithOddTemposKeepTimesAndDrawForward) {
    auto files = charts("sus", ".sus");
    auto json = charts("json", ".json");
    files.insert(files.end(), json.begin(), json.end());
    if (files.empty()) GTEST_SKIP() << "shared charts folder not present";
    Rebase plain;  // an ordinary description
    plain.offset = 0.3;
    plain.events = {timing_event(0, 173.5, 4, "A"), timing_event(8, 0, 3, nullptr), timing_event(20, 150, 0, "B")};
    Rebase noisy;  // bars and values as a program computes them, with rounding noise
    noisy.offset = -1.7;
    noisy.events = {timing_event(0, 173.37, 0.75 * 4, nullptr), timing_event(0.37 * 3, 61.1, 7.0 / 3.0, "A"),
                    timing_event(1.1 * 3, 200.0 / 3.0, 0, nullptr), timing_event(12.3456789, 0, 5, "B")};
    for (const fs::path& p : files) {
        auto loaded = open_score(p.string());
        ASSERT_TRUE(loaded.ok());
        const Score& source = loaded.value();
        const std::vector<double> before = note_times(source, true);
        for (const Rebase* rebase : {&plain, &noisy}) {
            SCOPED_TRACE(p.filename().string() + (rebase == &plain ? " plain" : " noisy"));
            const Score result = apply_rebase(*rebase, source);
            // Finishing may link the re-placed notes differently (chart JSON slides),
            // so every active note's moment is looked for among all notes placed.
            const std::vector<double> after = note_times(result, false);
            // A carried speed change or text that also holds a tempo or bar length
            // joins the new timing (chart JSON merges events at one tick), so the
            // moments follow the description only where no such event exists.
            const bool carries_timing = std::any_of(source.events.begin(), source.events.end(), [](const Event& e) {
                return (e.speed || e.text) && (e.bpm || e.bar_length);
            });
            for (double t : carries_timing ? std::vector<double>() : before) {
                // Before the description's first event, the chart's own first event (a
                // carried speed change, say) sets where time 0 lies: not compared.
                if (t - rebase->offset < 0.0) continue;
                // Bars are rounded to 10^-6 of a bar: a few microseconds at these tempos.
                auto it = std::lower_bound(after.begin(), after.end(), t - rebase->offset - 1e-5);
                ASSERT_TRUE(it != after.end() && *it <= t - rebase->offset + 1e-5) << "note at " << t << " s";
            }
            DrawingOptions options = build_options(OptionInputs{});
            const std::string svg = render_svg(options, result, nullptr).value();
            std::size_t columns = 0;
            for (std::size_t at = svg.find("<svg x=\""); at != std::string::npos; at = svg.find("<svg x=\"", at + 1)) {
                const std::size_t h = svg.find(" height=\"", at) + 9;
                ASSERT_GT(std::strtod(svg.c_str() + h, nullptr), 0.0) << svg.substr(at, 80);
                ++columns;
            }
            EXPECT_GT(columns, 0u);
        }
    }
}

}  // namespace
}  // namespace qs
