"""Both extension modules keep what they make per interpreter, so a subinterpreter
imports them beside the main one and draws there with its own classes."""
import hashlib
import importlib
import json

import pytest

import quorvel_scores_rs as q
from quorvel_scores_cli import _native

from chart_fixtures import TIMING_SUS


def subinterpreters():
    for name in ("_interpreters", "_xxsubinterpreters"):
        try:
            return importlib.import_module(name)
        except ImportError:
            continue
    pytest.skip("this interpreter has no subinterpreter module (_interpreters, _xxsubinterpreters)")


def run_in_subinterpreter(code):
    interp = subinterpreters()
    iid = interp.create()
    try:
        if hasattr(interp, "exec"):
            failure = interp.exec(iid, code)
            assert failure is None, failure.formatted
        else:
            interp.run_string(iid, code)
    finally:
        interp.destroy(iid)


def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()


def test_both_modules_draw_in_a_subinterpreter(tmp_path):
    chart = tmp_path / "c.sus"
    chart.write_text(TIMING_SUS, encoding="utf-8")
    out = tmp_path / "out.json"
    run_in_subinterpreter(f"""
import hashlib, json
import quorvel_scores_rs as q
from quorvel_scores_cli import _native
def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()
score = q.Score.open({str(chart)!r})
results = {{
    "drawing": digest(q.Drawing(score=score, skill=True).svg()),
    "function": digest(q.score_to_svg({str(chart)!r})),
    "native": digest(_native.Chart.open({str(chart)!r}).render(skill=True).svg),
    "time": str(score.get_time(2)),
}}
try:
    _native.Chart.from_text("{{")
except _native.ChartError as e:
    results["error"] = str(e)
with open({str(out)!r}, "w") as f:
    json.dump(results, f)
""")
    results = json.loads(out.read_text())
    score = q.Score.open(str(chart))
    assert results == {
        "drawing": digest(q.Drawing(score=score, skill=True).svg()),
        "function": digest(q.score_to_svg(str(chart))),
        "native": digest(_native.Chart.open(str(chart)).render(skill=True).svg),
        "time": "8.",
        "error": "Invalid score JSON: EOF while parsing an object at line 1 column 1",
    }
    # The main interpreter's classes are untouched by the other's.
    assert type(score.get_time(2)) is q.Fraction
    with pytest.raises(_native.ChartError):
        _native.Chart.from_text("{")
