"""Leaks, threads and extreme inputs: nothing a caller passes may crash the
interpreter, leak memory or leave an object unusable."""
import faulthandler
import gc
import io
import json
import os
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import quorvel_scores_rs as q

CHART = """#TITLE "Leak"
#ARTIST "A"
#DIFFICULTY master
#PLAYLEVEL 30
#BPM01: 150
#00008: 01
#00002: 4
#TIL00: "0'0:1.0, 1'480:2.5"
#00010: 11
#00012: 13131313
#00115: 2200
#00152: 13
#00133a: 13002300
#00134a: 00003300
#00193b: 1300000023
#00155: 31
#00215: 61
#00212: 0000000052
"""
LYRIC = "0: a/b\n1: c//d\n"
REBASE = {"offset": 0.5, "events": [{"bar": 0, "bpm": 120, "section": "A"}, {"bar": 2, "section": "B"}],
          "meta": {"title": "R"}}


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def expect(exc, fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
    except exc:
        return
    raise AssertionError("%s not raised" % exc.__name__)


def workload(tmp_path):
    sus = tmp_path / "c.sus"
    score = q.Score.from_str(CHART)
    q.Score.open(str(sus))
    q.Score.open_sus(str(sus))
    q.Score.load(CHART)
    q.Score.load(io.StringIO(CHART))
    q.Score.from_json('{"NoteList": [{"id": 1, "ticks": 0, "laneStart": 1, "laneEnd": 3}]}')
    q.Score.from_dict({"NoteList": []})
    expect(ValueError, q.Score.from_json, "[1")
    expect(OSError, q.Score.open, str(tmp_path / "missing.sus"))
    expect(OSError, q.Score.open_json, str(sus))
    expect(TypeError, q.Score.from_str, 5)
    m = score.meta
    (m.title, m.subtitle, m.basebpm, m.waveoffset)
    (score.title(), score.artist(), score.difficulty(), score.playlevel())
    for e in score.events():
        (e.bar, e.bpm, e.bar_length, e.sentence_length, e.speed, e.section, e.text)
    score.get_time(3)
    score.get_time("7/2")
    score.get_event(1.5)
    score.get_time_delta(0, 2)
    score.get_bar_by_time(2.5)
    expect(TypeError, score.get_time, None)
    expect(TypeError, score.get_bar_by_time, "x")
    score.set_meta(title="T", subtitle="S")
    expect(TypeError, score.set_meta, artist=1)
    f = q.Fraction(6, -4)
    (str(f), repr(f), float(f), f.numerator, f.denominator, f.limit_denominator(None))
    expect(BaseException, q.Fraction, 1, 0)
    lyric = q.Lyric.load(LYRIC)
    lyric.word_count()
    rebase = q.Rebase.load(REBASE)
    q.Rebase.from_json(json.dumps(REBASE))
    q.Rebase.from_dict(REBASE)
    expect(ValueError, q.Rebase.load, "{")
    rebased = rebase.apply(score)
    rebase(score)
    d = q.Drawing(score=rebased, lyric=lyric, skill=True,
                  music_meta={"fever_end_time": 3.0, "fever_score": 0.05,
                              "skill_score_solo": [0.1], "skill_score_multi": [0.2]},
                  font_paths=["a.ttf", " "], style_sheet=".x{}")
    d.svg()
    d.svg(score=score)
    d.note_size = 20
    d.time_height = 200
    d.add_font_dir("fonts")
    d.set_font_paths(["b.ttf"])
    expect(RuntimeError, d.png)
    expect(TypeError, q.Drawing().svg)
    expect(TypeError, q.Drawing, music_meta={"fever_score": "x"})
    q.sus_to_svg(str(sus), rebase_json=json.dumps(REBASE), lyric_content=LYRIC, skill=True)
    expect(RuntimeError, q.score_to_png, str(sus))
    expect(OSError, q.score_to_svg, str(tmp_path / "missing.sus"))
    expect(ValueError, q.sus_to_svg, str(sus), rebase_json="not json")
    workload_rest(tmp_path, score, lyric, d)


def workload_rest(tmp_path, score, lyric, d):
    """The entry points the main workload leaves out, with their failure paths."""
    sus = str(tmp_path / "c.sus")
    q.Score.open_json(str(tmp_path / "c.json"))
    expect(OSError, q.Score.open_sus, str(tmp_path))
    expect(OSError, q.Score.open, "a\0b.sus")
    expect(ValueError, q.Score.from_dict, {"NoteList": float("nan")})
    expect(KeyError, q.Score.load, Failing())
    (score.note_count(), score.event_count(), score.get_bar_by_time(float("nan")))
    expect(OverflowError, score.get_time, 2**64)
    expect(BaseException, score.get_time, "1/0")
    q.Fraction(2**63 - 1).limit_denominator(10)
    expect(OverflowError, q.Fraction, 2**64)
    expect(BaseException, q.Fraction, 2**63 - 1, -2**63)
    q.Lyric.load(io.StringIO(LYRIC))
    q.Lyric.load(Lines())
    expect(TypeError, q.Lyric.load, 5)
    expect(TypeError, q.Lyric.load, Lines([1]))
    q.Rebase.load_from_dict(REBASE).rebase(score)
    q.Rebase.load(io.StringIO(json.dumps(REBASE)))
    extreme = q.Rebase.load({"events": [{"bar": 2**63 - 1, "bpm": 2**63 - 1, "barLength": -2**63}]})
    extreme.apply(score)
    d.svg(score=score, lyric=lyric)
    d.set_font_dirs(["a", ""])
    d.add_font_path("c.ttf")
    d.lane_width = 12
    (d.note_size, d.lane_width, d.time_height)
    expect(TypeError, setattr, d, "note_size", "x")
    expect(OverflowError, setattr, d, "lane_width", 2**40)
    expect(RuntimeError, d.jpg)
    expect(RuntimeError, d.jpeg, jpeg_quality=50)
    expect(TypeError, q.Drawing().png)
    q.score_to_svg(sus, lyric_content=LYRIC, font_dirs=["f"], target_segment_seconds=8)
    expect(TypeError, q.score_to_svg, sus, lyric_content=io.StringIO(LYRIC))
    for fn in (q.sus_to_png, q.sus_to_jpg, q.sus_to_jpeg, q.score_to_jpg, q.score_to_jpeg):
        expect(RuntimeError, fn, sus)
    expect(OSError, q.sus_to_jpeg, str(tmp_path / "missing.sus"))
    expect(TypeError, q.score_to_svg, sus, music_meta={"skill_score_solo": 1})


class Failing:
    def read(self):
        raise KeyError("read")


class Lines:
    def __init__(self, lines=("0: a/b\n", "1: c\n")):
        self.lines = lines

    def readlines(self):
        return list(self.lines)


def test_memory_stays_flat(tmp_path):
    (tmp_path / "c.sus").write_text(CHART, encoding="utf-8")
    (tmp_path / "c.json").write_text('{"NoteList": [{"id": 1, "ticks": 0}]}', encoding="utf-8")
    rounds = 300
    # Warm-up: caches, interned names, lazily made types, free lists. The interpreter's
    # own structures keep settling for a while (a few hundred blocks per batch at first
    # on 3.13), so the warm-up is long and the verdict takes the quietest of five batches.
    for _ in range(2 * rounds):
        workload(tmp_path)
    block_growth, rss_growth = [], []
    for _ in range(5):
        gc.collect()
        blocks, rss = sys.getallocatedblocks(), rss_kib()
        for _ in range(rounds):
            workload(tmp_path)
        gc.collect()
        block_growth.append(sys.getallocatedblocks() - blocks)
        rss_growth.append(rss_kib() - rss)
    # A leak of one object or one chart per round shows in every batch, as at least
    # `rounds` blocks or megabytes; allocator noise comes and goes.
    assert min(block_growth) < rounds // 3, block_growth
    assert min(rss_growth) < 1024, rss_growth


def test_threads_share_objects():
    score = q.Score.from_str(CHART)
    lyric = q.Lyric.load(LYRIC)
    rebase = q.Rebase.load(REBASE)
    drawing = q.Drawing(score=score, lyric=lyric)
    errors = []
    conflicts = ("Already borrowed", "Already mutably borrowed")

    def worker(seed):
        calls = [
            lambda: score.get_time(seed % 5),
            lambda: score.note_count(),
            lambda: score.events(),
            lambda: score.set_meta(title="t%d" % seed),
            lambda: rebase.apply(score),
            lambda: lyric.word_count(),
            lambda: drawing.svg(),
            lambda: drawing.svg(score=score),
            lambda: setattr(drawing, "note_size", 16),
        ]
        for i in range(60):
            try:
                calls[(i + seed) % len(calls)]()
            except RuntimeError as e:
                if str(e) not in conflicts:
                    errors.append(e)
            except BaseException as e:  # noqa: BLE001 - anything else is a failure
                errors.append(e)

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    # Every object is free again afterwards.
    assert drawing.svg() == drawing.svg()
    score.set_meta(title="done")
    assert score.title() == "done"


def test_file_objects_are_held_to_the_file_limit():
    text = "x" * ((256 << 20) + 1)

    class Endless:
        def read(self):
            return text

    for load in (q.Score.load, q.Lyric.load, q.Rebase.load):
        with pytest.raises(OSError, match=r"^Failed to read file object: File too large: more than 256 MiB"):
            load(Endless())


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no named pipes here")
def test_a_pipe_opened_by_one_thread_is_written_by_another(tmp_path):
    fifo = tmp_path / "pipe.sus"
    os.mkfifo(fifo)
    opened = []
    reader = threading.Thread(target=lambda: opened.append(q.Score.open(str(fifo))), daemon=True)
    # Were the lock kept while the reader waits for a writer, this thread could never
    # write: end the process with its stacks instead of hanging.
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        reader.start()
        with open(fifo, "w", encoding="utf-8") as f:
            f.write(CHART)
        reader.join(60)
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert not reader.is_alive()
    assert opened[0].title() == "Leak"


def test_threads_render_side_by_side(tmp_path):
    paths = []
    for i, bpm in enumerate((150, 90, 210)):
        p = tmp_path / ("c%d.sus" % i)
        p.write_text(CHART.replace("#BPM01: 150", "#BPM01: %d" % bpm), encoding="utf-8")
        paths.append(str(p))
    calls = [
        lambda p: q.sus_to_svg(p, rebase_json=json.dumps(REBASE), lyric_content=LYRIC),
        lambda p: q.Drawing(score=q.Score.open(p), lyric=q.Lyric.load(LYRIC)).svg(),
        lambda p: q.Rebase.from_json(json.dumps(REBASE)).apply(q.Score.load(open(p).read())).note_count(),
    ]
    jobs = [(call, p) for call in calls for p in paths] * 4
    expected = [call(p) for call, p in jobs]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(lambda job: job[0](job[1]), jobs)) == expected


def test_extreme_inputs(tmp_path):
    # A 50 MB single-line SUS file reads as a chart (a data line of one huge value).
    big = tmp_path / "big.sus"
    big.write_text("#00012: " + "00" * (25 * 1024 * 1024) + "13\n", encoding="utf-8")
    assert q.Score.open(str(big)).note_count() == 1
    del big

    deep = "[" * 1_000_000 + "]" * 1_000_000
    with pytest.raises(ValueError, match="recursion limit exceeded"):
        q.Score.from_json(deep)
    with pytest.raises(ValueError, match="recursion limit exceeded"):
        q.Rebase.from_json(deep)

    huge = {"NoteList": [{"id": 1, "ticks": 2**63 - 1, "laneStart": 2**31, "laneEnd": -2**31},
                         {"id": 2, "ticks": -2**63, "laneStart": 0, "laneEnd": 0},
                         {"id": 3, "ticks": 1e300, "nextConnectionId": 4},
                         {"id": 4, "ticks": "-1e300", "previousConnectionId": 3}],
            "MusicScoreEventDataList": [{"ticks": 2**64 - 1, "eventType": 3, "changeValue": 1e308},
                                        {"ticks": 5, "eventType": 0, "changeValue": -1e-300}]}
    try:
        s = q.Score.from_dict(huge)
        s.get_time(2**62)
        s.get_bar_by_time(1e300)
    except BaseException as e:  # only a time out of range or the internal-check failure
        assert type(e).__name__ in ("OverflowError", "InternalError"), e

    # Bars, ticks and lyric positions at the 64-bit limits: a value or the internal-check
    # failure, and the objects stay usable.
    s = q.Score.from_str(CHART)
    edges = (2**63 - 1, -2**63, 2**64, q.Fraction(2**63 - 1, 3), "9223372036854775807/2", "-1e300")
    for bar in edges:
        for call in (s.get_time, s.get_event, lambda b: s.get_time_delta(-2**63, b)):
            try:
                call(bar)
            except BaseException as e:
                assert type(e).__name__ in ("OverflowError", "InternalError"), e
    words = q.Lyric.load("9223372036854775807: a\n-9223372036854775808: b\n99999999999999999999: c\n")
    assert q.Drawing(score=s, lyric=words).svg().startswith("<svg")
    ends = q.Rebase.load({"offset": 1e308, "events": [{"bar": 2**63 - 1, "bpm": 2**64 - 1, "barLength": -2**63},
                                                      {"bar": -2**63, "sentenceLength": 2**31 - 1}]})
    try:
        ends.apply(s)
    except BaseException as e:
        assert type(e).__name__ == "InternalError", e
    assert s.note_count() > 0 and str(s.get_time(1)) == str(s.get_time("1"))

    with pytest.raises(OSError, match="^Failed to open score: file name contained an unexpected NUL byte$"):
        q.Score.open("a\0b.sus")
    with pytest.raises(OSError, match=r"^Failed to open score: Is a directory \(os error 21\)$"):
        q.Score.open(str(tmp_path))
    bad = tmp_path / "bad.sus"
    bad.write_bytes(b"#TITLE \xff\xfe\n")
    with pytest.raises(OSError, match="^Failed to open SUS score: stream did not contain valid UTF-8$"):
        q.Score.open_sus(str(bad))

    class Reader:
        def read(self):
            return b"#TITLE x"

    with pytest.raises(TypeError, match="'bytes' object is not an instance of 'str'"):
        q.Score.load(Reader())
    with pytest.raises(TypeError, match="'bytes' object is not an instance of 'str'"):
        q.Lyric.load(Reader())


def test_absurd_pages_stay_bounded():
    # A note at the last tick and bars of 2^63 - 1 beats ask for pages of unbounded
    # size; the drawing stops at its safety limits and returns.
    far = q.Score.from_dict({"NoteList": [{"id": 1, "ticks": 2**63 - 1, "laneStart": 0, "laneEnd": 2}]})
    svg = q.Drawing(score=far).svg()
    assert svg.startswith("<svg ") and svg.endswith("</svg>")
    wide = q.Score.from_str("#00002: 9223372036854775807\n#00012: 0013\n")
    svg = q.Drawing(score=wide).svg()
    assert 0 < svg.count('class="beat-line"') <= 2 * 1024


class FloatRaising:
    """Not an integer; reading it as a float raises `exc`."""

    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


class Raising(FloatRaising):
    """A value whose every way of being read raises `exc`."""

    def __index__(self):
        raise self.exc

    def read(self):
        raise self.exc

    def __len__(self):
        raise self.exc

    def __getitem__(self, i):
        raise self.exc


def set_note_size(value):
    q.Drawing().note_size = value


CONVERSIONS = {
    "fraction via __index__": lambda v: q.Score.from_str(CHART).get_time(v),
    "fraction via __float__": lambda v: q.Score.from_str(CHART).get_time(FloatRaising(v.exc)),
    "float": lambda v: q.Score.from_str(CHART).get_bar_by_time(v),
    "int": set_note_size,
    "file-like read": q.Lyric.load,
    "sequence length": lambda v: q.Drawing(music_meta={"skill_score_solo": v}),
    "sequence item": lambda v: q.Drawing(music_meta={"skill_score_solo": [0.5, v]}),
}


@pytest.mark.parametrize("conversion", CONVERSIONS)
@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError])
def test_interrupts_pass_through_conversions(conversion, exc):
    error = exc("from the value")
    with pytest.raises(exc) as caught:
        CONVERSIONS[conversion](Raising(error))
    assert caught.value is error
    assert not getattr(error, "__notes__", None)


def test_ordinary_failures_still_fail_the_conversion():
    score = q.Score.from_str(CHART)
    with pytest.raises(TypeError, match="expected a Fraction-compatible value"):
        score.get_time(FloatRaising(ValueError("no")))
    with pytest.raises(ValueError, match="no") as caught:
        score.get_bar_by_time(Raising(ValueError("no")))
    assert caught.value.__notes__ == ["while processing 'time'"]


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero here")
def test_endless_files_are_refused():
    for open_ in (q.Score.open, q.sus_to_svg):
        with pytest.raises(OSError, match=r"^Failed to open score: File too large: more than 256 MiB \(os error 27\)$"):
            open_("/dev/zero")


def test_pages_beyond_the_budget_are_refused(tmp_path):
    # A few hundred bytes of chart asking for more than 100 MB of SVG: a bar of 1,024
    # beats up to bar 1,600, 4,000 speed changes drawn in every column up to measure
    # 999, and a re-timing that stretches an ordinary chart into bars of 1,024 beats.
    long_bars = tmp_path / "long-bars.json"
    long_bars.write_text(json.dumps({
        "MusicScoreEventDataList": [{"eventType": 3, "ticks": 0, "changeValue": 1024}],
        "NoteList": [{"id": 1, "ticks": 1600 * 1024 * 480, "laneStart": 2, "laneEnd": 4}]}))
    speeds = tmp_path / "speeds.sus"
    til = ", ".join("%d'%d:%d" % (k // 4, k % 4 * 480, 1 + k % 3) for k in range(4000))
    speeds.write_text('#TIL00: "%s"\n#99912: 13\n' % til)
    plain = tmp_path / "plain.sus"
    plain.write_text("#99912: 13\n")
    stretch = json.dumps({"events": [{"bar": 0, "bpm": 120 * 512, "barLength": 1024}]})
    calls = [lambda: q.score_to_svg(str(long_bars)),
             lambda: q.Drawing(score=q.Score.open(str(speeds))).svg(),
             lambda: q.sus_to_svg(str(plain), rebase_json=stretch)]
    for call in calls:
        with pytest.raises(ValueError, match=r"^picture too large: about \d+ MB of SVG \(limit 100 MB\)$"):
            call()
    assert q.sus_to_svg(str(plain)).endswith("</svg>")
