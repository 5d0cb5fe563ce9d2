// The timing map: bars to exact and float seconds, states, and seconds back to bars.
#include "score/timing/timing.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <span>

#include "score/finish.h"

namespace qs {
namespace {

Fraction F(std::int64_t n, std::int64_t d = 1) { return Fraction(n, d); }

Event tempo(Fraction bar, Fraction bpm) {
    Event e;
    e.bar = bar;
    e.bpm = bpm;
    return e;
}

// The 64-bit value of an answer that must fit.
Fraction fit(const Exact& v) {
    std::optional<Fraction> f = to_fraction(v);
    EXPECT_TRUE(f.has_value());
    return f.value_or(Fraction());
}

TimingMap map_of(std::vector<Event> events) {
    Score s;
    s.events = std::move(events);
    finish_events(s);
    return build_timing_map(s.events);
}

TEST(Timing, NoEvents) {
    TimingMap m = build_timing_map({});
    EXPECT_EQ(fit(exact_time(m, F(1))), F(2));
    EXPECT_EQ(fit(exact_time(m, F(1, 2))), F(1));
    EXPECT_EQ(event_at(m, F(5)), initial_timing_state());
    EXPECT_EQ(fit(bar_at_time(std::span<const Event>(), 3.0)), F(3, 2));
    EXPECT_EQ(m.table.size(), 1u);
}

TEST(Timing, TwoTempos) {
    const std::vector<Event> events = {tempo(F(0), F(60)), tempo(F(2), F(120))};
    TimingMap m = map_of(events);
    struct {
        Fraction bar, seconds;
    } cases[] = {{F(2), F(8)}, {F(3), F(10)}, {F(-1), F(-4)}, {F(1, 3), F(4, 3)}, {F(0), F(0)}};
    for (const auto& c : cases) EXPECT_EQ(fit(exact_time(m, c.bar)), c.seconds) << to_text(c.bar);
    EXPECT_EQ(fit(time_delta(m, F(2), F(3))), F(2));
    EXPECT_EQ(fit(time_delta(m, F(3), F(2))), F(-2));
    EXPECT_EQ(fit(bar_at_time(events, 9.0)), F(5, 2));
    EXPECT_EQ(fit(bar_at_time(events, 2.0)), F(1, 2));
    EXPECT_EQ(event_at(m, F(1)).bpm, F(60));
    EXPECT_EQ(event_at(m, F(-3)).bpm, F(60));
    Event later = event_at(m, F(7, 2));
    EXPECT_EQ(later.bar, F(2));  // the entry's bar, not the asked one
    EXPECT_EQ(later.bpm, F(120));
}

TEST(Timing, ZeroTempoIsIgnored) {
    TimingMap m = map_of({tempo(F(0), F(60)), tempo(F(1), F(0))});
    EXPECT_EQ(fit(exact_time(m, F(2))), F(8));
    EXPECT_EQ(event_at(m, F(2)).bpm, F(60));
}

TEST(Timing, EventsAtOneBarAccumulate) {
    Event length;
    length.bar = F(1);
    length.bar_length = F(3);
    Event skill;
    skill.bar = F(1);
    skill.text = "SKILL";
    TimingMap m = map_of({tempo(F(1), F(150)), length, skill, tempo(F(4), F(100))});
    Event at = event_at(m, F(1));
    EXPECT_EQ(at.bpm, F(150));
    EXPECT_EQ(at.bar_length, F(3));
    EXPECT_EQ(at.sentence_length, 4);
    EXPECT_EQ(event_at(m, F(9)).text, "SKILL");  // texts stay until replaced
    // Bar 0 to 1 at 120/4: 2 s; then 3 beats at 150: 1.2 s per bar.
    EXPECT_EQ(fit(exact_time(m, F(2))), F(16, 5));
    EXPECT_EQ(fit(exact_time(m, F(5))), F(2) + F(36, 10) + F(18, 10));
}

TEST(Timing, FirstEventAfterBarZero) {
    const std::vector<Event> events = {tempo(F(2), F(60))};
    TimingMap m = map_of(events);
    EXPECT_EQ(fit(exact_time(m, F(2))), F(4));
    EXPECT_EQ(fit(exact_time(m, F(1))), F(0));  // extrapolated back with the first entry's tempo
    EXPECT_EQ(fit(bar_at_time(events, 0.0)), F(2));
}

TEST(Timing, FloatTimeAndRounding) {
    TimingMap m = map_of({tempo(F(0), F(7))});
    const Fraction q = F(1, 3);
    const Fraction exact = fit(exact_time(m, q));  // 4 * 60 / 7 / 3 = 80/7
    EXPECT_EQ(exact, F(80, 7));
    EXPECT_EQ(float_time(m, q), to_float(limit_denominator(exact, 1000000)));
    // The same answers without the caches, which stay as they were.
    const TimingMap fresh = map_of({tempo(F(0), F(7))});
    EXPECT_EQ(float_time_at(fresh, q), float_time(m, q));
    EXPECT_EQ(fit(exact_time_at(fresh, q)), exact);
    EXPECT_TRUE(fresh.exact_time_cache.empty() && fresh.float_time_cache.empty());
    // Times are rounded to denominators up to 10^9, and asked bars are remembered.
    TimingMap odd = map_of({tempo(F(0), F(999999937))});
    const Fraction t = fit(exact_time(odd, F(1, 999999929)));
    EXPECT_LE(t.denominator, 1000000000);
    ASSERT_EQ(odd.exact_time_cache.size(), 1u);
    EXPECT_EQ(fit(odd.exact_time_cache.at(F(1, 999999929))), t);
}

// A bar's float time from its entry's line, with or without the guess of the entry,
// is the exact time rounded twice: tempos whose times need rounding or leave 64 bits,
// bars with large denominators, before the first event and out of order.
TEST(Timing, FloatTimesFromTheLinesAreTheRoundedExactTimes) {
    std::mt19937_64 rng(29);
    for (int round = 0; round < 100; ++round) {
        std::vector<Event> events;
        for (int k = 0; k < 5; ++k) {
            Event e = tempo(F(static_cast<std::int64_t>(rng() % 300), 1 + rng() % 9),
                            F(60 + static_cast<std::int64_t>(rng() % 300), 1 + rng() % 7));
            if (k == 2) e.bar_length = F(1 + static_cast<std::int64_t>(rng() % 30), 1 + rng() % 4);
            events.push_back(e);
        }
        if (round % 10 == 0) events.push_back(tempo(F(3), F(1, 1000000007)));  // times leave 64 bits
        if (round % 10 == 5) events.push_back(tempo(F(5, 3), F(999999937, 1000003)));  // start times rounded
        const TimingMap m = map_of(events);
        std::size_t entry = 0;
        for (int k = 0; k < 300; ++k) {
            const std::int64_t d = k % 3 == 0 ? 1 + static_cast<std::int64_t>(rng() % 1000)
                                              : 1 + static_cast<std::int64_t>(rng() % 2000003);
            const Fraction bar = F(static_cast<std::int64_t>(rng() % (400 * static_cast<std::uint64_t>(d))) - 5 * d, d);
            const double want = to_float(limit_denominator(exact_time_at(m, Exact(bar)), FLOAT_DENOMINATOR_LIMIT));
            ASSERT_EQ(float_time_at(m, Exact(bar)), want) << to_text(bar);
            ASSERT_EQ(float_time_at(m, bar, entry), want) << to_text(bar);
        }
    }
}

// Bars from a re-timed chart carry denominators near 10^6, and their differences
// near 10^12: the running time and the times after it leave 64 bits on the way but
// are answered exactly (values from the unbounded reference of the Python tests).
TEST(Timing, RetimedBarsAreExact) {
    Event length;
    length.bar = F(7000003, 999983);
    length.bar_length = F(3);
    Event plain;
    plain.bar = F(3000017, 1000003);
    const std::vector<Event> events = {tempo(F(0), F(361, 2)), plain, tempo(F(6000011, 999979), F(200)), length};
    TimingMap m = map_of(events);
    ASSERT_EQ(m.table.size(), 4u);
    EXPECT_EQ(fit(m.table[1].start_time), F(1440008160, 361001083));
    EXPECT_EQ(fit(m.table[3].start_time), F(63141773, 6879685));
    EXPECT_EQ(fit(exact_time(m, F(10000019, 999961))), F(7302402494, 614770293));
    EXPECT_EQ(fit(exact_time(m, F(10))), F(840828196, 70789335));
    EXPECT_EQ(fit(exact_time(m, F(14))), F(1095669802, 70789335));
    EXPECT_EQ(fit(time_delta(m, F(123456789, 1000003), F(350))), F(1675719409186892507, 8218773815609775));
    EXPECT_EQ(fit(bar_at_time(events, 12.5)), F(10290832, 962549));
    // Beyond 64 bits even when rounded: nothing to answer, but a value close to it.
    EXPECT_FALSE(to_fraction(exact_time(m, F(std::int64_t{1} << 40))).has_value());
    EXPECT_NEAR(to_float(exact_time(m, F(std::int64_t{1} << 40))), 989560465001.278, 1e-3);
    EXPECT_FALSE(to_fraction(bar_at_time(events, 1e18)).has_value());
    EXPECT_FALSE(to_fraction(exact_time(m, F(INT64_MAX))).has_value());
}

// Beat times of a bar, asked together, are the float times of the beats asked one by
// one: bars whose beats cross a tempo change, odd lengths, bars before the first event,
// and times past 64 bits.
TEST(Timing, BeatTimesAreTheFloatTimesOfTheBeats) {
    std::mt19937_64 rng(11);
    std::vector<double> beats;
    std::size_t entry = 0;  // the guess carried on from bar to bar, and from map to map
    for (int round = 0; round < 200; ++round) {
        std::vector<Event> events;
        for (int k = 0; k < 6; ++k) {
            Event e = tempo(F(static_cast<std::int64_t>(rng() % 400), 1 + rng() % 7),
                            F(60 + static_cast<std::int64_t>(rng() % 200), 1 + rng() % 3));
            if (k % 3 == 1) e.bar_length = F(1 + static_cast<std::int64_t>(rng() % 30), 1 + rng() % 4);
            events.push_back(e);
        }
        if (round % 10 == 0) events.push_back(tempo(F(3), F(1, 1000000007)));  // times leave 64 bits
        const TimingMap m = map_of(events);
        for (std::int64_t bar = -2; bar < 70; ++bar) {
            const Fraction length = event_at(m, F(bar)).bar_length.value_or(F(4));
            const std::int64_t count = std::min<std::int64_t>(floor(length) + 1, 40);
            beat_float_times(m, F(bar), length, count, entry, beats);
            ASSERT_EQ(beats.size(), static_cast<std::size_t>(count > 1 ? count - 1 : 0));
            for (std::int64_t j = 1; j < count; ++j) {
                const Exact at = Exact(F(bar)) + Exact(F(j)) / Exact(length);
                ASSERT_EQ(beats[static_cast<std::size_t>(j - 1)], float_time_at(m, at)) << bar << " " << j;
            }
        }
    }
}

TEST(Timing, BarAtTimeWalksTheList) {
    std::vector<Event> events = {tempo(F(0), F(120)), tempo(F(1), F(60)), tempo(F(2), F(240))};
    struct {
        double time;
        Fraction bar;
    } cases[] = {{0.0, F(0)}, {1.0, F(1, 2)}, {2.0, F(1)}, {4.0, F(3, 2)}, {6.0, F(2)}, {7.0, F(3)}, {-2.0, F(-1)}};
    for (const auto& c : cases) EXPECT_EQ(fit(bar_at_time(events, c.time)), c.bar) << c.time;
    EXPECT_LE(fit(bar_at_time(events, 1.0 / 3.0)).denominator, 1000000);
}

// The remaining seconds come from from_float with denominators near 2^53; the final
// sum and product must not wrap (they did in 64 bits for this ordinary tempo map).
TEST(Timing, BarAtTimeDoesNotWrapOnFineOffsets) {
    Event length;
    length.bar = F(0);
    length.bar_length = F(4);
    std::vector<Event> events = {length, tempo(F(0), F(410)), tempo(F(1), F(277, 2)), tempo(F(9), F(138)),
                                 tempo(F(13), F(275, 2))};
    TimingMap m = map_of(events);
    for (std::int64_t i = 0; i < 16 * 96; i += 7) {
        const Fraction bar = F(i, 96);
        EXPECT_EQ(fit(bar_at_time(events, to_float(exact_time(m, bar)))), bar) << to_text(bar);
    }
}

// The walk itself, as bar_at_time did it before its table: the reference answers.
Exact walked_bar_at_time(std::span<const Event> events, double time) {
    Event state = initial_timing_state();
    double elapsed = 0.0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        merge_event_into(state, events[i]);
        if (i + 1 == events.size()) break;
        const Exact rate = Exact(*state.bar_length) * Exact(from_integer(60)) / Exact(*state.bpm);
        const double end = elapsed + to_float(rate * (Exact(events[i + 1].bar) - Exact(state.bar)));
        if (time < end) break;
        elapsed = end;
    }
    const Exact offset = from_float(time - elapsed);
    const Exact rate = Exact(*state.bpm) / (Exact(*state.bar_length) * Exact(from_integer(60)));
    return limit_denominator(Exact(state.bar) + offset * rate, 1000000);
}

// Unsorted lists, negative tempos and lengths, repeated bars and extreme values: the
// prepared table, built at once or one event at a time, answers as the walk does.
TEST(Timing, BarAtTimeTableAnswersAsTheWalk) {
    std::mt19937_64 random(12);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    const double specials[] = {0.0, -0.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (int round = 0; round < 300; ++round) {
        std::vector<Event> events;
        const std::int64_t n = pick(0, 12);
        for (std::int64_t k = 0; k < n; ++k) {
            Event e;
            e.bar = pick(0, 9) == 0 ? F(pick(-1000000000000, 1000000000000)) : F(pick(-8, 40), pick(1, 4));
            if (pick(0, 1)) e.bpm = pick(0, 9) == 0 ? F(pick(-100, 100), 7) : F(pick(30, 300));
            if (pick(0, 3) == 0) e.bar_length = F(pick(-3, 12), pick(1, 2));
            events.push_back(e);
        }
        BarTimeTable grown = prepare_bar_at_time({});
        const BarTimeTable whole = prepare_bar_at_time(events);
        for (std::size_t k = 0; k <= events.size(); ++k) {
            const std::span<const Event> prefix(events.data(), k);
            for (int q = 0; q < 12; ++q) {
                const double time = q < 2 ? specials[pick(0, 6)] : static_cast<double>(pick(-4000, 40000)) / 64.0;
                const Exact want = walked_bar_at_time(prefix, time);
                EXPECT_EQ(compare(bar_at_time(grown, time), want), 0) << round << ' ' << k << ' ' << time;
                if (k == events.size()) {
                    EXPECT_EQ(compare(bar_at_time(whole, time), want), 0) << round << ' ' << time;
                }
            }
            if (k < events.size()) append_bar_time_event(grown, events[k]);
        }
    }
}

}  // namespace
}  // namespace qs
