"""The command's drawing module, quorvel_scores_cli._native: charts read once and drawn
with the picture's extras, each failure as a class of its own."""
import json
import threading
import time

import pytest

import quorvel_scores_rs as q
from quorvel_scores_cli import _native as n

from chart_fixtures import CHART_DICT, LYRIC_TEXT, TIMING_SUS, write

REBASE = json.dumps({"events": [{"bar": 0, "bpm": 90}], "meta": {"jacket": "from-rebase.png"}})
MUSIC_META = {"fever_end_time": 4.0, "fever_score": 0.125,
              "skill_score_solo": [0.1, 0.2, 0.3, 0.4, 0.5, 0.6],
              "skill_score_multi": [0.1, 0.25, 0.3, 0.45, 0.5, 0.65]}


@pytest.fixture
def sus_path(tmp_path):
    return write(tmp_path, "timing.sus", TIMING_SUS)


@pytest.mark.parametrize("text, rebase, jacket, has_notes", [
    (TIMING_SUS, None, None, True),
    ('#JACKET "cover.png"\n' + TIMING_SUS, None, "cover.png", True),
    ('#JACKET ""\n' + TIMING_SUS, None, None, True),
    (TIMING_SUS, REBASE, "from-rebase.png", True),
    ('#JACKET "own.png"\n' + TIMING_SUS, REBASE, "own.png", True),
    (json.dumps(CHART_DICT), None, None, True),
    ("#TITLE \"no notes\"\n", None, None, False),
])
def test_chart_jacket_and_notes(tmp_path, text, rebase, jacket, has_notes):
    path = write(tmp_path, "chart.sus" if text.startswith("#") else "chart.json", text)
    for chart in (n.Chart.open(path, rebase_json=rebase), n.Chart.from_text(text, rebase_json=rebase)):
        assert isinstance(chart, n.Chart)
        assert chart.jacket == jacket
        assert chart.has_notes is has_notes
        with pytest.raises(AttributeError):
            chart.jacket = "x"


def test_open_takes_a_path_object(tmp_path, sus_path):
    from pathlib import Path
    assert n.Chart.open(Path(sus_path)).has_notes


@pytest.mark.parametrize("options", [
    {},
    {"skill": True, "music_meta": MUSIC_META},
    {"note_host": "https://example.test/notes", "note_asset_extension": "webp", "style_sheet": ".x{}",
     "generator": "Test"},
    {"lyric_content": LYRIC_TEXT, "rebase_json": REBASE, "target_segment_seconds": 3},
    {"font_paths": ["a.ttf", " "], "font_dirs": ["fonts"]},
])
def test_render_with_empty_extras_is_the_module_document(sus_path, options):
    options = dict(options)
    rebase = options.pop("rebase_json", None)
    page = n.Chart.open(sus_path, rebase_json=rebase).render(**options)
    assert isinstance(page, n.Page)
    assert page.svg == q.score_to_svg(sus_path, rebase_json=rebase, **options)


def test_render_parameters_are_the_option_table_and_the_extras():
    drawing = [p.split("=")[0] for p in q.Drawing.__text_signature__.strip("()").split(", ")]
    render = n.Chart.render.__text_signature__
    for name in drawing[2:]:
        assert f" {name}=" in render
    assert render.startswith("($self, *, lyric_content=None, ")
    assert render.endswith("theme='plain', fit_title=False, embed_note_art=False, jacket=None, fonts=(), "
                           "raster_form=False, viewport=None, header_facts=False, legend=False, "
                           "density=False, time_marks='none', time_mark_seconds=10, lane_width=None, "
                           "note_size=None, time_height=None)")


def test_page_facts(sus_path):
    page = n.Chart.open(sus_path).render()
    assert page.width > 0 and page.height > 0
    assert page.columns
    left = 0.0
    for x, width in page.columns:
        assert left <= x and width > 0 and x + width <= page.width
        left = x + width
    with pytest.raises(AttributeError):
        page.svg = ""


def test_every_extra_is_taken(sus_path):
    chart = n.Chart.open(sus_path)
    for theme in ("plain", "light", "dark"):
        page = chart.render(theme=theme, fit_title=True, embed_note_art=True, jacket=("image/png", b"\x89PNG"),
                            fonts=[("font/ttf", bytearray(b"\0\1")), ("font/woff2", memoryview(b"wOF2"))],
                            raster_form=True, viewport=(0, 0, 100.5, 200))
        assert page.svg.startswith("<svg") or page.svg.startswith("<?xml")


@pytest.mark.parametrize("call, error, message", [
    (lambda d: n.Chart.open(d + "/missing.sus"), n.ChartError, r"^Failed to open score: No such file"),
    (lambda d: n.Chart.open(write_bytes(d, "bad.sus", b"\xff\xfe")), n.ChartError, r"^Failed to open score: "),
    (lambda d: n.Chart.open(write_bytes(d, "bad.json", b"{")), n.ChartError, r"^Failed to open score: "),
    (lambda d: n.Chart.from_text("{"), n.ChartError, r"^Invalid score JSON: "),
    (lambda d: n.Chart.from_text(TIMING_SUS, rebase_json="{"), n.RebaseError, r"^Invalid rebase JSON: "),
    (lambda d: n.Chart.from_text(TIMING_SUS).render(music_meta={"fever_score": "x"}), n.MusicMetaError,
     r"^must be real number, not str$"),
    (lambda d: n.Chart.from_text(TIMING_SUS).render(music_meta={"skill_score_solo": [1, 2**2000]}),
     n.MusicMetaError, r"too large"),
    (lambda d: n.Chart.from_text("#99912: 13\n", rebase_json=json.dumps(
        {"events": [{"bar": 0, "bpm": 120 * 512, "barLength": 1024}]})).render(), n.TooLargeError,
     r"^picture too large: about \d+ MB of SVG \(limit 100 MB\)$"),
    (lambda d: n.Chart.from_text(TIMING_SUS).render(raster_form=True, style_sheet=".x { fill: var(--none); }"),
     n.StyleError, r"^the style sheet uses var\(--none\), which no rule defines$"),
    (lambda d: n.Chart.from_text("#BPM01: 120/0\n"), n.InternalError, r"^denominator == 0$"),
])
def test_each_failure_has_its_class(tmp_path, call, error, message):
    with pytest.raises(error, match=message) as info:
        call(str(tmp_path))
    assert type(info.value) is error
    assert isinstance(info.value, n.Error) and isinstance(info.value, Exception)


def write_bytes(folder, name, data):
    with open(folder + "/" + name, "wb") as f:
        f.write(data)
    return folder + "/" + name


def test_music_meta_error_keeps_the_public_text(sus_path):
    bad = {"skill_score_multi": "abc"}
    with pytest.raises(TypeError) as public:
        q.score_to_svg(sus_path, music_meta=bad)
    with pytest.raises(n.MusicMetaError) as own:
        n.Chart.open(sus_path).render(music_meta=bad)
    assert str(own.value) == str(public.value)
    assert type(own.value.__cause__) is TypeError


@pytest.mark.parametrize("kwargs, error", [
    ({"theme": "sepia"}, ValueError),
    ({"theme": None}, TypeError),
    ({"skill": None}, TypeError),
    ({"jacket": ("image/png", "text")}, TypeError),
    ({"jacket": ("image/png",)}, ValueError),
    ({"fonts": [("font/ttf",)]}, ValueError),
    ({"viewport": (0, 0, 1)}, ValueError),
    ({"viewport": (0, 0, 1, "x")}, TypeError),
    ({"bogus": 1}, TypeError),
])
def test_bad_arguments_are_argument_errors(sus_path, kwargs, error):
    with pytest.raises(error) as info:
        n.Chart.open(sus_path).render(**kwargs)
    assert not isinstance(info.value, n.Error)


def test_arguments_after_the_path_are_keyword_only(sus_path):
    with pytest.raises(TypeError, match=r"^Chart.open\(\) takes 1 positional arguments but 2 were given$"):
        n.Chart.open(sus_path, None)
    with pytest.raises(TypeError, match=r"^Chart.render\(\) takes 0 positional arguments but 1 was given$"):
        n.Chart.open(sus_path).render(LYRIC_TEXT)
    with pytest.raises(TypeError):
        n.Chart()


def test_the_public_module_gains_no_names():
    names = set(dir(q))
    assert not {"Chart", "Page", "Error", "ChartError", "RebaseError", "MusicMetaError", "TooLargeError"} & names
    assert not hasattr(q, "InternalError")


def longest_pause_of_a_counting_thread(chart):
    """How long a thread counting beside two renderings went without counting, against
    how long the renderings took (the worst of the two)."""
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(time.perf_counter())

    spans = []

    def render():
        start = time.perf_counter()
        chart.render()
        spans.append((start, time.perf_counter()))

    counter = threading.Thread(target=count)
    workers = [threading.Thread(target=render) for _ in range(2)]
    counter.start()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    done.set()
    counter.join()
    ratios = []
    for start, end in spans:
        inside = [start] + [t for t in ticks if start < t < end] + [end]
        ratios.append(max(b - a for a, b in zip(inside, inside[1:])) / (end - start))
    return max(ratios)


def test_rendering_releases_the_lock(tmp_path):
    # A page that takes a while to draw: a lock kept for the drawing stops the counting
    # thread for all of it. A busy machine can pause the counter too, and where there
    # is an interpreter lock the counter also stops once for 40-100 ms of a rendering
    # of this size (58 MB of str, 100-400 ms): the str is grown once near the end, and
    # copied with the lock held. Up to 0.6 of a rendering on two cores, so the best of
    # a few rounds counts, against two thirds.
    bars = "\n".join("#%03d12: 1313131313131313" % bar for bar in range(3000))
    chart = n.Chart.open(write(tmp_path, "long.sus", "#BPM01: 120\n#00008: 01\n" + bars + "\n"))
    assert min(longest_pause_of_a_counting_thread(chart) for _ in range(5)) < 2 / 3
