"""check_file, check_text and Chart.facts of the command's module: a chart's diagnostics
in file order, never an exception for the chart's own faults, and its facts agreeing with
the public module's timing."""
import pytest

import quorvel_scores_rs as q
from quorvel_scores_cli import _native as n

from chart_fixtures import SHARED_CHARTS, TIMING_NOTES, TIMING_SUS, write


@pytest.mark.parametrize("text, json, expected", [
    ("#BPM03: 120/0\n", None, [(1, 9, "error", "E001")]),
    ("#TITLE a\n#0001: 11\n#TITLE b\n", None, [(2, 2, "warning", "W101"), (3, 2, "warning", "W110")]),
    ('{\n "NoteList": [,]\n}', None, [(2, 15, "error", "E004")]),
    ("[1]", None, [(1, 1, "error", "E005")]),
    ('{"NoteList": [\n  {"ticks": 0, "laneStart": 11, "laneEnd": 13}]}', None, [(2, 3, "warning", "W103")]),
    ("[1]", False, []),  # read as SUS: a comment
    ("#00012: 13", True, [(1, 1, "error", "E004")]),
    (TIMING_SUS, None, []),
])
def test_check_text(text, json, expected):
    got = n.check_text(text) if json is None else n.check_text(text, json=json)
    assert [d[:4] for d in got] == expected
    assert all(isinstance(d[4], str) and d[4] for d in got)


def test_zero_tempo_is_a_located_error_in_check_and_internal_error_when_loading(tmp_path):
    path = write(tmp_path, "zero.sus", "#TITLE x\n#BPM03: 120/0\n#00008: 03\n")
    assert [d[:4] for d in n.check_file(path)] == [(2, 9, "error", "E001"), (3, 9, "warning", "W102")]
    with pytest.raises(BaseException) as caught:
        q.Score.open(path)
    assert "denominator == 0" in str(caught.value)


@pytest.mark.parametrize("content, code", [
    (None, "E006"),
    (b"#TITLE \xff\n", "E007"),
])
def test_check_file_unreadable(tmp_path, content, code):
    path = str(tmp_path / "chart.sus") if content is None else write(tmp_path, "chart.sus", content)
    assert [d[:4] for d in n.check_file(path)] == [(1, 1, "error", code)]


def test_check_file_side_files(tmp_path):
    path = write(tmp_path, "chart.sus", '#TITLE t\n#JACKET "cover.png"\n#WAVE "song.mp3"\n')
    assert [d[:4] for d in n.check_file(path)] == [(2, 1, "warning", "W111"), (3, 1, "warning", "W111")]
    (tmp_path / "cover.png").write_bytes(b"x")
    (tmp_path / "song.mp3").write_bytes(b"x")
    assert n.check_file(path) == []
    assert n.check_text('#JACKET "cover.png"\n') == []  # text alone has no folder


def test_check_file_accepts_path_like(tmp_path):
    path = write(tmp_path, "chart.sus", "#0001: 1\n")
    assert n.check_file(tmp_path / "chart.sus") == n.check_file(path)


# Tempo 60 from bar 0, 120 from bar 2: bar 2 at 8 s, bar 3 at 10 s (chart_fixtures).
def test_facts_of_a_hand_made_chart():
    facts = n.Chart.from_text(TIMING_SUS).facts()
    assert facts["title"] == "Fixture" and facts["artist"] == "Someone"
    assert facts["difficulty"] == "MASTER" and facts["level"] == "30"
    assert facts["subtitle"] is None and facts["designer"] is None
    assert facts["notes"] == {"tap": 4, "critical": 0, "flick": 0, "trace": 0, "slide_start": 0,
                              "slide_end": 0, "slide_relay": 0, "guide": 0, "total": TIMING_NOTES}
    assert facts["combo"] == 4
    assert facts["duration_seconds"] == 8.0
    assert facts["length_seconds"] == 8.0
    assert facts["bpm"] == {"start": 60.0, "min": 60.0, "max": 60.0, "main": 60.0}
    # notes at 0 s, 4 s, 6 s, 8 s
    assert facts["nps"] == {"peak": 1, "peak_at_seconds": 0.0, "average": 0.5}
    assert facts["bars"] == 2  # the last note opens bar 2
    assert facts["events"] == {"skill": 0, "fever": 0}


SHARED = [SHARED_CHARTS / "sus" / "01-warning.sus", SHARED_CHARTS / "sus" / "27-tempo.sus"]


@pytest.mark.parametrize("path", SHARED, ids=lambda p: p.name)
def test_facts_agree_with_the_public_module(path):
    if not path.is_file():
        pytest.skip("shared chart not present")
    facts = n.Chart.open(str(path)).facts()
    score = q.Score.open(str(path))
    assert facts["notes"]["total"] == score.note_count()
    bars = facts["bars"]
    # the last note lies in the last bar drawn
    assert float(score.get_time(bars - 1)) < facts["duration_seconds"] <= float(score.get_time(bars))
    events = score.events()
    assert facts["events"]["skill"] == sum(e.text == "SKILL" for e in events)
    assert facts["events"]["fever"] == sum(e.text == "FEVER CHANCE!" for e in events)
    assert facts["bpm"]["start"] == float(score.get_event(0).bpm)
    in_play = [float(e.bpm) for e in events
               if e.bpm is not None and float(score.get_time(e.bar)) < facts["duration_seconds"]]
    assert facts["bpm"]["min"] == min(in_play + [facts["bpm"]["start"]])
    assert facts["bpm"]["max"] == max(in_play + [facts["bpm"]["start"]])
    assert facts["bpm"]["main"] in in_play + [facts["bpm"]["start"]]
    assert 0 < facts["length_seconds"] <= facts["duration_seconds"]
    assert facts["nps"]["peak"] >= 1 and facts["combo"] <= facts["notes"]["total"]
    # a chart loading cleanly reports no error
    assert all(d[2] == "warning" for d in n.check_file(str(path)))
