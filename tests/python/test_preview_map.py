"""The private module's map of a page for the preview (``Chart.time_map``), the song the
chart names, and the time marks render draws on request."""

from __future__ import annotations

import re
import subprocess
import sys

import pytest

from quorvel_scores_cli import _native as n

from chart_fixtures import TIMING_SUS

# 60 BPM, then 120 from bar 2; notes up to bar 4.
CHART = TIMING_SUS + "#00312: 00130013\n"
# Re-timed: columns of two bars, 90 BPM from bar 1.
REBASE = '{"events": [{"bar": 0, "bpm": 60, "sentenceLength": 2}, {"bar": 1, "bpm": 90}]}'


@pytest.mark.parametrize(("rebase", "bars", "columns"), [
    (None, [0.0, 4.0, 8.0, 10.0, 12.0], 1),
    (REBASE, [0.0, 4.0, 20 / 3, 28 / 3, 12.0], 2),  # exact times, rounded once
])
def test_the_map_is_the_page_render_draws(rebase, bars, columns):
    chart = n.Chart.from_text(CHART, rebase_json=rebase)
    for options in ({}, {"theme": "dark", "embed_note_art": True, "skill": True}):
        page = chart.render(**options)
        found = chart.time_map(**options)
        assert (found["width"], found["height"]) == (page.width, page.height)
        assert [(g["left"], g["width"]) for g in found["segments"]] == page.columns
        assert len(page.columns) == columns
        assert found["bars"] == bars
        starts = [g["start"] for g in found["segments"]]
        assert starts == sorted(starts) and found["segments"][0]["start"] == 0.0
        for g in found["segments"]:
            assert g["start"] == found["bars"][g["start_bar"]] and g["end"] == found["bars"][g["end_bar"]]
            # Heights: the column's lanes run from y_start (its first bar line) up to y_end.
            assert g["y_end"] < g["y_start"]
            assert g["y_start"] - g["y_end"] == pytest.approx(360.0 * (g["end"] - g["start"]))
        assert found["notes"] == sorted(found["notes"]) and len(found["notes"]) == chart.facts()["combo"]
        assert len(found["digests"]) == len(found["bars"]) - 1
        assert all(isinstance(d, int) and 0 <= d < 2**64 for d in found["digests"])


def test_digests_change_only_around_what_changed():
    before = n.Chart.from_text(CHART).time_map()["digests"]
    after = n.Chart.from_text(CHART + "#00314: 0013\n").time_map()["digests"]
    changed = [i for i, (a, b) in enumerate(zip(before, after)) if a != b]
    assert changed and min(changed) >= 2 and 3 in changed


def test_the_map_takes_the_render_parameters():
    render = n.Chart.render.__text_signature__
    assert n.Chart.time_map.__text_signature__ == render
    with pytest.raises(TypeError):
        n.Chart.from_text(CHART).time_map(bogus=1)


@pytest.mark.parametrize(("text", "wave", "offset"), [
    ('#WAVE "song.ogg"\n#WAVEOFFSET -0.25\n', "song.ogg", -0.25),
    ('#WAVE "song.ogg"\n#WAVEOFFSET "x"\n', "song.ogg", None),
    ("#WAVEOFFSET 1.5\n", None, 1.5),
    ("", None, None),
])
def test_the_song_the_chart_names(text, wave, offset):
    chart = n.Chart.from_text(text + CHART)
    assert (chart.wave, chart.wave_offset) == (wave, offset)


def test_time_marks_are_drawn_only_when_asked():
    chart = n.Chart.from_text(CHART)
    assert "time-mark" not in chart.render().svg
    every_two = chart.render(time_marks="seconds", time_mark_seconds=2).svg
    texts = re.findall(r'class="time-mark-text">([^<]*)<', every_two)
    assert texts == ["0:00", "0:02", "0:04", "0:06", "0:08", "0:10"]  # the chart ends at 11 s
    at_bars = re.findall(r'class="time-mark-text">([^<]*)<', chart.render(time_marks="bars").svg)
    assert at_bars == ["0:00", "0:04", "0:08", "0:10"]


@pytest.mark.parametrize(("kwargs", "error"), [
    ({"time_marks": "minutes"}, ValueError),
    ({"time_marks": None}, TypeError),
    ({"time_mark_seconds": 0}, ValueError),
    ({"time_mark_seconds": 86401}, ValueError),
    ({"time_mark_seconds": 2.5}, TypeError),
    ({"time_mark_seconds": True}, TypeError),
])
def test_bad_time_mark_arguments(kwargs, error):
    with pytest.raises(error):
        n.Chart.from_text(CHART).render(**kwargs)


def test_the_bars_of_the_lines_that_write_notes(tmp_path):
    sus = "#TITLE \"x\"\n#00312: 1300\n#00112: 0013\n#00115: 13\n"
    assert n.Chart.line_bars_text(sus) == {2: 3, 3: 1, 4: 1}
    path = tmp_path / "c.sus"
    path.write_text(sus, encoding="utf-8")
    assert n.Chart.line_bars_file(path) == {2: 3, 3: 1, 4: 1}
    assert n.Chart.line_bars_file(tmp_path / "missing.sus") == {}
    assert n.Chart.line_bars_text("{") == {}
    # Each finding of the check on a note's line has the note's bar.
    findings = n.check_text(sus + "#00512: 1f\n")
    assert [(f[0], f[3]) for f in findings] == [(5, "W103")]
    assert n.Chart.line_bars_text(sus + "#00512: 1f\n")[5] == 5


def run_cli(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "quorvel_scores_cli", *map(str, args)],
                          capture_output=True, timeout=120, cwd=cwd)


@pytest.mark.parametrize(("args", "status", "marks", "stderr"), [
    (["--time-marks", "seconds"], 0, ["0:00", "0:10"], ""),
    (["--time-marks", "seconds", "--time-mark-seconds", "4"], 0, ["0:00", "0:04", "0:08"], ""),
    (["--time-marks", "bars"], 0, ["0:00", "0:04", "0:08", "0:10"], ""),
    (["--time-mark-seconds", "4"], 0, [],
     "quorvel-scores: warning: --time-mark-seconds has no effect without --time-marks seconds\n"),
    (["--time-marks", "seconds", "--time-mark-seconds", "0"], 2, None,
     "argument --time-mark-seconds: must be between 1 and 86400"),
    (["--time-marks", "minutes"], 2, None, "argument --time-marks: invalid choice: 'minutes'"),
])
def test_the_command_draws_time_marks(tmp_path, args, status, marks, stderr):
    chart = tmp_path / "c.sus"
    chart.write_text(CHART, encoding="utf-8")
    # The legend's sample of a time mark is left out: only the columns' marks are counted.
    result = run_cli(chart, "-o", "-", "--no-legend", *args)
    assert result.returncode == status
    if marks is None:
        assert stderr in result.stderr.decode()
        return
    assert result.stderr.decode() == stderr
    assert re.findall(r'class="time-mark-text">([^<]*)<', result.stdout.decode()) == marks
