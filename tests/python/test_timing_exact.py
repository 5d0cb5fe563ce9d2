"""Timing answers are exact.

get_time, get_time_delta, get_bar_by_time and get_event must give the value that the
timing rules give when every sum and product is formed with unbounded integers and
rounded only where the rules round (timing_reference.py). Where even that rounded
value has a numerator or denominator outside signed 64 bits, the three value queries
raise OverflowError ("out of the 64-bit fraction range"); they never answer a wrapped
value.
"""
import json
import math
import random
from fractions import Fraction
from pathlib import Path

import pytest
import quorvel_scores_rs as qs

from chart_fixtures import shared_chart_files
from timing_reference import INT64_MAX, INT64_MIN, Timing, fits_int64, from_float

SHARED = Path(__file__).resolve().parents[2].parent / "shared"
OUT_OF_RANGE = "out of the 64-bit fraction range"

# One tap and no speed or text events: a rebased copy has exactly the description's events.
ONE_TAP_SUS = "#00013: 13\n"


def exact(f):
    return Fraction(f.numerator, f.denominator)


def optional(f):
    return None if f is None else exact(f)


def timing_of(score):
    return Timing([(exact(e.bar), optional(e.bpm), optional(e.bar_length)) for e in score.events()])


def bar_value(arg):
    """The bar a timing query reads from its argument."""
    if isinstance(arg, qs.Fraction):
        return exact(arg)
    if isinstance(arg, int):
        return Fraction(arg) if INT64_MIN <= arg <= INT64_MAX else from_float(float(arg))
    if isinstance(arg, float):
        return from_float(arg)
    n, d = arg.split("/")
    return Fraction(int(n), int(d))


def expected(value):
    return (value.numerator, value.denominator) if fits_int64(value) else OUT_OF_RANGE


def answer(call, *args):
    """The module's answer as (numerator, denominator), or OUT_OF_RANGE."""
    try:
        f = call(*args)
    except OverflowError as e:
        return OUT_OF_RANGE if OUT_OF_RANGE in str(e) else f"OverflowError({e})"
    return (f.numerator, f.denominator)


# ---------------------------------------------------------------------------
# Random event lists against the reference

BPMS = [173.37, 61.1, 200, 180.5, 120, 97.25, 0.37 * 300, 150 / 7, 240.0001, 33.3, 0]
BAR_LENGTHS = [3, 0.75 * 4, 7 / 3, 4, 2.5, 0.1 * 30, 1.1 * 3, 5 / 7 * 7, 0.3, 11]
FAR_BARS = [10**6, 2**40, 10**12, -10**9, 2**62, -2**62, INT64_MAX, INT64_MIN, 2**70,
            float("inf"), float("-inf"), 1e15, -1e12, "9223372036854775807/3"]
FAR_TIMES = [1e6, 1e12, 1e18, -1e18, 1e19, -5.0, 0.0, -0.0, 9.2e18, 1e-300, float("inf")]


def fine_float(rng, hi):
    """A bar as float arithmetic produces it: decimal noise gives huge denominators."""
    kind = rng.randrange(5)
    if kind == 0:
        return float(rng.randrange(hi))
    if kind == 1:
        return round(rng.uniform(0, hi), 7)
    if kind == 2:
        return rng.randrange(hi) + rng.randrange(1, 13) / rng.choice([3, 7, 12, 96, 192])
    if kind == 3:
        return 0.1 * rng.randrange(10 * hi)
    return rng.uniform(0, hi)


def random_rebase(rng):
    events = []
    for i in range(rng.randint(1, 6)):
        if i == 0 and rng.random() < 0.7:
            bar = 0
        elif events and rng.random() < 0.1:
            bar = events[-1]["bar"]
        elif rng.random() < 0.05:
            bar = -fine_float(rng, 3)
        else:
            bar = fine_float(rng, 40)
        event = {"bar": bar}
        if rng.random() < 0.85:
            event["bpm"] = rng.choice(BPMS) if rng.random() < 0.6 else round(rng.uniform(40, 300), rng.randint(0, 3))
        if rng.random() < 0.6:
            event["barLength"] = rng.choice(BAR_LENGTHS)
        events.append(event)
    return {"offset": rng.choice([0, 1, -0.5, 0.123]), "events": events}


def fine_bar(rng):
    """A bar as a module Fraction with a small, a large or a huge denominator."""
    d = rng.choice([rng.randrange(1, 1000), rng.randrange(1, 10**9), rng.randrange(2**40, 2**57)])
    n = round(rng.uniform(-5, 45) * d)
    return qs.Fraction(n, d)


def bar_queries(rng, score):
    bars = [e.bar for e in score.events()]
    bars += [fine_bar(rng) for _ in range(3)]
    bars.append(fine_float(rng, 45))
    f = fine_bar(rng)
    bars.append(f"{f.numerator}/{f.denominator}")
    bars.append(rng.choice(FAR_BARS))
    return bars


def time_queries(rng, timing, score):
    times = []
    for e in score.events():
        t = float(timing.exact_time(exact(e.bar)))
        times += [t, math.nextafter(t, -math.inf), math.nextafter(t, math.inf)]
    times += [rng.uniform(-10, 200), round(rng.uniform(0, 100), 3), rng.choice(FAR_TIMES)]
    return times


def compare_chart(rng, source, mismatches, outcomes):
    description = random_rebase(rng)
    score = qs.Rebase.load(description).apply(source)
    timing = timing_of(score)
    assert timing.entries_fit(), description

    def check(name, want, call, *args):
        try:
            got = answer(call, *args)
        except Exception as e:  # anything but the overflow answer is a mismatch to report
            got = repr(e)
        outcomes.add((name, want == OUT_OF_RANGE))
        if got != want:
            mismatches.append(f"{name}{args!r}: module {got}, reference {want}; rebase {json.dumps(description)}")

    bars = bar_queries(rng, score)
    fitting = []
    for arg in bars:
        t = timing.exact_time(bar_value(arg))
        check("get_time", expected(t), score.get_time, arg)
        if fits_int64(t):
            fitting.append(arg)
    for _ in range(6):
        a, b = rng.choice(fitting), rng.choice(fitting)
        check("get_time_delta", expected(timing.time_delta(bar_value(a), bar_value(b))), score.get_time_delta, a, b)
    for x in time_queries(rng, timing, score):
        check("get_bar_by_time", expected(timing.bar_at_time(x)), score.get_bar_by_time, x)
    for arg in rng.sample(bars, 3):
        state = timing.event_at(bar_value(arg))
        e = score.get_event(arg)
        got = (exact(e.bar), exact(e.bpm), exact(e.bar_length))
        if got != (state.bar, state.bpm, state.bar_length):
            mismatches.append(f"get_event({arg!r}): module {got}, reference {state.bar, state.bpm, state.bar_length}")


def test_random_event_lists_agree_with_the_reference():
    rng = random.Random(20240611)
    source = qs.Score.from_str(ONE_TAP_SUS)
    mismatches, outcomes = [], set()
    for _ in range(1200):
        compare_chart(rng, source, mismatches, outcomes)
    # The generator reaches both answers of every value query.
    assert outcomes == {(name, out) for name in ("get_time", "get_time_delta", "get_bar_by_time")
                        for out in (False, True)}
    assert not mismatches, f"{len(mismatches)} answers differ, first ones:\n" + "\n".join(mismatches[:8])


# ---------------------------------------------------------------------------
# Charts as read: small fractions, no overflow; the module and the reference agree

@pytest.mark.skipif(not shared_chart_files(), reason="shared charts folder not present")
@pytest.mark.parametrize("path", shared_chart_files(), ids=lambda p: p.name)
def test_shared_charts_agree_with_the_reference(path):
    score = qs.Score.open(str(path))
    timing = timing_of(score)
    bars = sorted({e[0] + d for e in timing.events for d in (0, Fraction(1, 3))} | {Fraction(-1)})
    for bar in bars:
        arg = qs.Fraction(bar.numerator, bar.denominator)
        assert answer(score.get_time, arg) == expected(timing.exact_time(bar)), bar
        e, state = score.get_event(arg), timing.event_at(bar)
        assert (exact(e.bar), exact(e.bpm), exact(e.bar_length)) == (state.bar, state.bpm, state.bar_length), bar
    for x in [-2.0, 0.0, 0.5, 3.3, 17.25, 60.0, 100.123, 250.0, 1e6]:
        assert answer(score.get_bar_by_time, x) == expected(timing.bar_at_time(x)), x


# ---------------------------------------------------------------------------
# A re-timed chart: time runs forward

# 173.37 BPM in bars of 3 beats, with speed changes that the re-timing carries over
# to fine positions under the new tempo.
RETIMED_SUS = """#TITLE "Re-timed"
#BPM01: 173.37
#00002: 3
#00008: 01
#TIL00: "2'100:1.5, 4'700:0.8, 7'1300:1.2, 8'50:1.0, 9'333:2.0, 11'1000:1.0"
#HISPEED 00
#00013: 13001300
#00514: 1300
#01012: 13
"""
RETIME = {"offset": 1, "events": [{"bar": 0, "bpm": 180.5, "barLength": 4},
                                  {"bar": 6, "bpm": 200, "barLength": 4}]}
CASES = SHARED / "cases"


def own_retimed():
    return qs.Rebase.load(RETIME).apply(qs.Score.from_str(RETIMED_SUS))


def shared_retimed():
    rebase = qs.Rebase.load((CASES / "rebased-timing.rebase.json").read_text(encoding="utf-8"))
    return rebase.apply(qs.Score.open(str(CASES / "rebased-timing.sus")))


@pytest.mark.parametrize("load", [
    own_retimed,
    pytest.param(shared_retimed, marks=pytest.mark.skipif(
        not (CASES / "rebased-timing.sus").is_file(), reason="shared cases folder not present")),
], ids=["own-chart", "shared-case"])
def test_retimed_chart_time_runs_forward(load):
    score = load()
    timing = timing_of(score)
    times = [answer(score.get_time, bar) for bar in range(13)]
    assert times == [expected(timing.exact_time(Fraction(bar))) for bar in range(13)]
    assert all(Fraction(*a) < Fraction(*b) for a, b in zip(times, times[1:]))
    # 6 bars of 4 beats at 180.5 BPM, then 4 bars of 4 beats at 200 BPM.
    assert Fraction(*times[10]) == Fraction(6 * 4 * 60) / Fraction("180.5") + Fraction(4 * 4 * 60, 200)


# ---------------------------------------------------------------------------
# Far-out values on shared charts

SUS_CHARTS = SHARED / "charts" / "sus"


# about: the size of the value; fits: whether its exact form is a 64-bit fraction (the
# module answers it) or not (OverflowError).
@pytest.mark.skipif(not SUS_CHARTS.is_dir(), reason="shared charts folder not present")
@pytest.mark.parametrize("chart, method, args, about, fits", [
    ("02-kichireko.sus", "get_time_delta", ("123456789/1000003", 350), 399.78, False),
    ("12-stargazer.sus", "get_time_delta", ("123456789/1000003", 350), 177.29, True),
    ("02-kichireko.sus", "get_time", (2**40,), 1.94e12, False),
    ("12-stargazer.sus", "get_time", (2**40,), 8.6e11, True),
    ("12-stargazer.sus", "get_bar_by_time", (1e18,), 1.28e18, False),
    ("02-kichireko.sus", "get_bar_by_time", (1e18,), 5.67e17, True),
    ("02-kichireko.sus", "get_time", (float("inf"),), 1.63e19, False),
    ("12-stargazer.sus", "get_time", (float("inf"),), 7.22e18, False),
])
def test_far_out_values_on_shared_charts(chart, method, args, about, fits):
    score = qs.Score.open(str(SUS_CHARTS / chart))
    timing = timing_of(score)
    if method == "get_bar_by_time":
        want = timing.bar_at_time(*args)
    elif method == "get_time":
        want = timing.exact_time(bar_value(args[0]))
    else:
        want = timing.time_delta(*map(bar_value, args))
    assert float(want) == pytest.approx(about, rel=1e-2)
    assert fits_int64(want) == fits
    assert answer(getattr(score, method), *args) == expected(want)

