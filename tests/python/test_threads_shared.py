"""Many threads sharing one Score, one Drawing, one Lyric, one Rebase and one of the
command's Charts, readers beside writers.

Each object admits any number of readers or one writer at a time; a call that
conflicts with another thread's is refused at once with RuntimeError ("Already
borrowed" / "Already mutably borrowed"), never waited for and never half-seen. With
the interpreter lock no two calls overlap, so nothing is refused; on a free-threaded
interpreter they do overlap, and every answer given must still be one of the whole
answers the writers allow, and every object must work as before afterwards.
"""
import os
import subprocess
import sys
import threading
from collections import Counter

import pytest

import quorvel_scores_rs as q
from quorvel_scores_cli import _native as n

from chart_fixtures import LYRIC_TEXT, TIMING_SUS, fraction_value

THREADS = 8
ROUNDS = 120
REFUSED = ("Already borrowed", "Already mutably borrowed")
GIL = getattr(sys, "_is_gil_enabled", lambda: True)()

# What the writers switch between: the metadata as pairs set in one call (a reader
# must never see the title of one and the artist of the other), the note size, the
# font list's second entry and the music_meta dict's skill scores.
PAIRS = (("Title A", "Artist A"), ("Title B", "Artist B"))
NOTE_SIZES = (16, 24)
FONT_BYTES = (b"\0\1\2\3", b"wOF2 other font")
SKILL_SCORES = ([0.1, 0.2, 0.3, 0.4, 0.5, 0.6], [0.6, 0.5, 0.4, 0.3, 0.2, 0.1])
REBASE = '{"offset": 0.25, "events": [{"bar": 0, "bpm": 120}]}'


def score_with(pair):
    s = q.Score.from_str(TIMING_SUS)
    s.set_meta(title=pair[0], artist=pair[1])
    return s


def drawing_with(score, lyric, size):
    d = q.Drawing(score=score, lyric=lyric)
    d.note_size = size
    return d


def font(i):
    return ("font/woff2", bytes(FONT_BYTES[i]))  # a fresh tuple each time: the old one is let go


def run_threads(jobs):
    """Each thread runs the jobs in turn (each thread starting elsewhere in the list),
    all threads let go at once. Returns the answers counted by job name and outcome, and
    what went wrong: a wrong answer, an unexpected exception, or a refusal with the GIL."""
    barrier = threading.Barrier(THREADS)
    counts = [Counter() for _ in range(THREADS)]
    failures = [[] for _ in range(THREADS)]

    def work(t):
        barrier.wait()
        for i in range(ROUNDS):
            name, call, right = jobs[(i + 3 * t) % len(jobs)]
            try:
                answer = call(i)
            except RuntimeError as e:
                if str(e) in REFUSED and not GIL:
                    counts[t][name, "refused"] += 1
                else:
                    failures[t].append((name, repr(e)))
                continue
            except BaseException as e:  # noqa: BLE001 - anything else is a failure
                failures[t].append((name, repr(e)))
                continue
            if right(answer):
                counts[t][name, "answered"] += 1
            else:
                failures[t].append((name, "wrong answer", answer if len(repr(answer)) < 200 else "(long)"))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    total = sum(counts, Counter())
    return total, [f for per_thread in failures for f in per_thread]


def test_public_objects_shared_by_readers_and_writers():
    score = score_with(PAIRS[0])
    lyric = q.Lyric.load(LYRIC_TEXT)
    rebase = q.Rebase.from_json(REBASE)
    drawing = drawing_with(score, lyric, NOTE_SIZES[0])

    # Every whole answer, worked out one thread at a time beforehand.
    events = score.event_count()
    notes = score.note_count()
    words = lyric.word_count()
    rebased_time = fraction_value(rebase.apply(score).get_time(3))
    own_svgs = set()
    svgs_of_score = set()
    for size in NOTE_SIZES:
        d = drawing_with(score, lyric, size)
        own_svgs.add(d.svg())
        for pair in PAIRS:
            svgs_of_score.add(d.svg(score=score_with(pair)))
    new_drawing_svgs = {q.Drawing(score=score_with(pair), lyric=lyric).svg() for pair in PAIRS}
    assert len(own_svgs) == 2 and len(svgs_of_score) == 4  # the writers' changes show

    def meta_pair(m):
        return (m.title, m.artist) in PAIRS

    def rebased(i):
        r = rebase.apply(score) if i % 2 else rebase(score)
        return fraction_value(r.get_time(3)), (r.meta.title, r.meta.artist)

    jobs = [
        # Score: readers, the timing questions (which fill the timing map's caches), a writer.
        ("meta", lambda i: score.meta, meta_pair),
        ("title", lambda i: score.title(), lambda t: t in (PAIRS[0][0], PAIRS[1][0])),
        ("events", lambda i: len(score.events()), lambda k: k == events),
        ("note_count", lambda i: score.note_count(), lambda k: k == notes),
        ("get_time", lambda i: fraction_value(score.get_time(3)), lambda t: t == (10, 1)),
        ("get_time_delta", lambda i: fraction_value(score.get_time_delta(2, 3)), lambda t: t == (2, 1)),
        ("get_bar_by_time", lambda i: fraction_value(score.get_bar_by_time(10.0)), lambda b: b == (3, 1)),
        ("set_meta", lambda i: score.set_meta(title=PAIRS[i % 2][0], artist=PAIRS[i % 2][1]),
         lambda r: r is None),
        # Lyric and Rebase: shared readers; applying reads the Rebase and holds the Score.
        ("word_count", lambda i: lyric.word_count(), lambda k: k == words),
        ("rebase", rebased, lambda r: r[0] == rebased_time and r[1] in PAIRS),
        # Drawing: its own chart, another chart, a new one from the shared Score, a writer.
        ("svg", lambda i: drawing.svg(), lambda s: s in own_svgs),
        ("svg(score)", lambda i: drawing.svg(score=score, lyric=lyric), lambda s: s in svgs_of_score),
        ("Drawing()", lambda i: q.Drawing(score=score, lyric=lyric).svg(), lambda s: s in new_drawing_svgs),
        ("note_size", lambda i: drawing.note_size, lambda k: k in NOTE_SIZES),
        ("set note_size", lambda i: setattr(drawing, "note_size", NOTE_SIZES[i % 2]), lambda r: r is None),
    ]
    counts, failures = run_threads(jobs)
    assert failures == []
    # Every kind of call got through at some point; on one core, or with the GIL, all did.
    assert {name for name, outcome in counts if outcome == "answered"} == {job[0] for job in jobs}
    if GIL:
        assert not any(outcome == "refused" for _, outcome in counts)

    # Every object is free again and works as before.
    score.set_meta(title=PAIRS[1][0], artist=PAIRS[1][1])
    assert (score.meta.title, score.meta.artist) == PAIRS[1]
    assert fraction_value(score.get_time(3)) == (10, 1)
    drawing.note_size = NOTE_SIZES[0]
    assert drawing.svg() == drawing_with(score_with(PAIRS[0]), lyric, NOTE_SIZES[0]).svg()
    assert lyric.word_count() == words


def test_command_chart_shared_with_lists_and_dicts_changed_meanwhile():
    # The chart itself never changes; what the renders are given does: one list of
    # fonts and one music_meta dict, whose entries a writer replaces while the renders
    # read them (the replaced entries are let go at once).
    chart = n.Chart.from_text(TIMING_SUS)
    fonts = [font(0), font(0)]
    music_meta = {"fever_end_time": 4.0, "fever_score": 0.125, "skill_score_solo": list(SKILL_SCORES[0])}
    options = dict(theme="dark", skill=True, embed_note_art=False)

    expected = set()
    for f in (0, 1):
        for s in (0, 1):
            page = chart.render(fonts=[font(0), font(f)], music_meta=dict(music_meta, skill_score_solo=SKILL_SCORES[s]),
                                **options)
            expected.add(page.svg)
    # The font shows in the page; the skill scores do not on this chart, but their
    # lists are read (and let go by the writer) all the same.
    assert len(expected) == 2
    facts = chart.facts()
    shape = (chart.note_count, chart.has_notes, chart.jacket)

    def change(i):
        fonts[1] = font(i % 2)
        music_meta["skill_score_solo"] = list(SKILL_SCORES[(i // 2) % 2])

    jobs = [
        ("render", lambda i: chart.render(fonts=fonts, music_meta=music_meta, **options).svg,
         lambda s: s in expected),
        ("render", lambda i: chart.render(fonts=fonts, music_meta=music_meta, **options).svg,
         lambda s: s in expected),
        ("facts", lambda i: chart.facts(), lambda f: f == facts),
        ("note_count", lambda i: (chart.note_count, chart.has_notes, chart.jacket),
         lambda r: r == shape),
        ("change", change, lambda r: r is None),
    ]
    counts, failures = run_threads(jobs)
    assert failures == []
    assert not any(outcome == "refused" for _, outcome in counts)  # a Chart is never held


@pytest.mark.skipif(GIL, reason="the interpreter has the GIL (not a free-threaded build)")
def test_importing_both_modules_leaves_the_gil_off():
    # In a fresh interpreter: a module that does not declare it runs without the GIL
    # turns it back on when imported (with a warning).
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    code = ("import sys, quorvel_scores_rs, quorvel_scores_cli._native; "
            "print(sys._is_gil_enabled())")
    out = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True, env=env,
                         check=True)
    assert out.stdout.strip() == "False"
