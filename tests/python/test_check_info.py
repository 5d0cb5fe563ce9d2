"""The chart author's tools: `check`, `info`, their Python functions, render's located error."""

from __future__ import annotations

import dataclasses
import json
import re
import subprocess
import sys
from pathlib import Path

import pytest

import quorvel_scores_cli as cli
from chart_fixtures import TIMING_SUS, write

ROOT = Path(__file__).resolve().parents[2]
LINE = re.compile(r"(?P<file>.+):(?P<line>\d+):(?P<column>\d+): (?P<severity>error|warning): "
                  r"(?P<message>.+) \[(?P<code>[^\]]+)\]")

# A chart JSON file cut short: an error on its second line.
BROKEN_JSON = '{\n  "NoteList": [\n'
# A SUS chart whose third line defines a tempo dividing by zero (and a title given twice).
BROKEN_SUS = '#TITLE "Broken"\n#TITLE "Again"\n#BPM01: 120/0\n#00008: 01\n#00012: 13\n'
# A SUS chart that loads, with a title given twice: a warning only.
WARNING_SUS = '#TITLE "Once"\n#TITLE "Twice"\n#BPM01: 120\n#00008: 01\n#00012: 13\n'

# TIMING_SUS with a critical tap at 0 s and one more tap, at 9 s: taps at 0, 4, 6, 8 and 9 s;
# tempo 60 until bar 2 (8 s), then 120 (a bar of 2 s).
FACTS_SUS = TIMING_SUS.replace("#00214: 13\n", "#00214: 1313\n#00015: 23\n")
CLEAN_FACTS = {
    "title": "Fixture", "subtitle": None, "artist": "Someone", "designer": None,
    "difficulty": "MASTER", "level": "30", "length_seconds": 9.0, "duration_seconds": 9.0,
    "bpm": {"start": 60.0, "min": 60.0, "max": 120.0, "main": 60.0},
    "notes": None, "combo": None, "nps": None, "bars": 3, "events": {"skill": 0, "fever": 0},
}
CLEAN_NOTES = {"tap": 5, "critical": 1, "flick": 0, "trace": 0, "slide_start": 0,
               "slide_end": 0, "slide_relay": 0, "guide": 0, "total": 6}
CLEAN_TEXT = {
    "title": "Fixture", "subtitle": "-", "artist": "Someone", "designer": "-",
    "difficulty": "MASTER", "level": "30", "length": "0:09.0", "duration": "0:09.0",
    "bpm": "60 (60–120, main 60)", "notes": "", "combo": "", "nps": "", "bars": "3",
    "events": "skill 0, fever 0",
}


def run_cli(*args: str | Path, stdin: bytes | None = None) -> subprocess.CompletedProcess[str]:
    result = subprocess.run([sys.executable, "-m", "quorvel_scores_cli", *map(str, args)],
                            capture_output=True, timeout=120, input=stdin)
    return subprocess.CompletedProcess(result.args, result.returncode,
                                       result.stdout.decode(), result.stderr.decode())


def findings(text: str) -> list[dict[str, str]]:
    lines = text.splitlines()
    matches = [LINE.fullmatch(line) for line in lines]
    assert all(matches), lines
    return [m.groupdict() for m in matches if m]


def severities(found: list[dict[str, str]]) -> set[str]:
    return {f["severity"] for f in found}


@pytest.fixture
def charts(tmp_path: Path) -> dict[str, str]:
    return {
        "clean": write(tmp_path, "clean.sus", FACTS_SUS),
        "json": write(tmp_path, "broken.json", BROKEN_JSON),
        "sus": write(tmp_path, "broken.sus", BROKEN_SUS),
    }


@pytest.mark.parametrize("name", ["json", "sus"])
def test_check_text_names_file_line_column(charts: dict[str, str], name: str) -> None:
    result = run_cli("check", charts[name])
    found = findings(result.stdout)
    assert found and "error" in severities(found)
    assert {f["file"] for f in found} == {charts[name]}
    places = [(int(f["line"]), int(f["column"])) for f in found]
    assert places == sorted(places) and min(places) >= (1, 1)
    assert (result.returncode, result.stderr) == (1, "")


def test_check_json_is_the_text_as_objects(charts: dict[str, str]) -> None:
    given = [charts["clean"], charts["json"], charts["sus"]]
    text = run_cli("check", *given)
    as_json = run_cli("check", "--format", "json", *given)
    objects = json.loads(as_json.stdout)
    assert all(list(o) == ["file", "line", "column", "severity", "code", "message"]
               for o in objects)
    assert [{k: str(v) for k, v in o.items()} for o in objects] == findings(text.stdout)
    assert as_json.returncode == text.returncode == 1
    assert json.loads(run_cli("check", "--format", "json", charts["clean"]).stdout) == []


def test_check_exit_status_and_strict(tmp_path: Path, charts: dict[str, str]) -> None:
    clean = run_cli("check", charts["clean"])
    assert (clean.returncode, clean.stdout, clean.stderr) == (0, "", "")
    assert run_cli("check", "--strict", charts["clean"]).returncode == 0
    warned = write(tmp_path, "warned.sus", WARNING_SUS)
    only_warnings = run_cli("check", warned)
    assert severities(findings(only_warnings.stdout)) == {"warning"}
    assert only_warnings.returncode == 0
    assert run_cli("check", "--strict", warned).returncode == 1
    assert run_cli("check", charts["clean"], charts["sus"]).returncode == 1


def test_check_folder_and_standard_input(tmp_path: Path, charts: dict[str, str]) -> None:
    folder = run_cli("check", tmp_path)
    assert {f["file"] for f in findings(folder.stdout)} == {charts["json"], charts["sus"]}
    assert folder.returncode == 1
    piped = run_cli("check", "-", stdin=BROKEN_SUS.encode())
    from_file = findings(run_cli("check", charts["sus"]).stdout)
    assert findings(piped.stdout) == [dict(f, file="standard input") for f in from_file]
    assert piped.returncode == 1
    assert run_cli("check", "-", "-").returncode == 2


def test_check_unreadable_and_escaped_names(tmp_path: Path) -> None:
    missing = run_cli("check", tmp_path / "none.sus")
    assert missing.returncode == 1
    assert [(f["file"], f["line"], f["column"], f["severity"]) for f in findings(missing.stdout)] \
        == [(str(tmp_path / "none.sus"), "1", "1", "error")]
    odd = write(tmp_path, "a\x1bb.sus", BROKEN_SUS)
    result = run_cli("check", odd)
    assert "\x1b" not in result.stdout
    assert result.stdout.startswith(odd.replace("\x1b", "\\x1b") + ":")


def test_python_check_chart(charts: dict[str, str]) -> None:
    found = cli.check_chart(Path(charts["sus"]))
    assert found and all(isinstance(d, cli.Diagnostic) for d in found)
    assert [str(d) for d in found] == run_cli("check", charts["sus"]).stdout.splitlines()
    assert cli.check_chart(charts["clean"]) == []
    with pytest.raises(dataclasses.FrozenInstanceError):
        found[0].line = 0  # type: ignore[misc]
    [missing] = cli.check_chart(charts["clean"] + ".none")
    assert (missing.line, missing.column, missing.severity) == (1, 1, "error")


FACT_KEYS = {
    "title", "subtitle", "artist", "designer", "difficulty", "level", "length_seconds",
    "duration_seconds", "bpm", "notes", "combo", "nps", "bars", "events",
}


def test_info_json_keys_and_counts(charts: dict[str, str]) -> None:
    result = run_cli("info", "--json", charts["clean"])
    facts = json.loads(result.stdout)
    assert set(facts) == FACT_KEYS and result.returncode == 0
    assert set(facts["bpm"]) == {"start", "min", "max", "main"}
    assert set(facts["nps"]) == {"peak", "peak_at_seconds", "average"}
    assert set(facts["events"]) == {"skill", "fever"}
    assert facts | {"notes": None, "nps": None, "combo": None} == CLEAN_FACTS
    assert facts["notes"] == CLEAN_NOTES
    assert facts["combo"] == 6
    assert facts["nps"] == {"peak": 2, "peak_at_seconds": 0.0, "average": pytest.approx(6 / 9)}
    assert facts["notes"]["total"] == sum(v for k, v in CLEAN_NOTES.items() if k != "total")
    assert cli.chart_facts(charts["clean"]).to_dict() == facts


def test_info_text(charts: dict[str, str]) -> None:
    lines = run_cli("info", charts["clean"]).stdout.splitlines()
    rows = dict(re.fullmatch(r"(\w+) +(.*)", line).groups() for line in lines)  # type: ignore[union-attr]
    assert list(rows) == ["title", "subtitle", "artist", "designer", "difficulty", "level",
                          "length", "duration", "bpm", "notes", "combo", "nps", "bars", "events"]
    assert len({line.index(value) for line, value in zip(lines, rows.values())}) == 1
    assert rows | {"notes": "", "nps": "", "combo": ""} == CLEAN_TEXT
    assert rows["notes"] == ("6 (tap 5, critical 1, flick 0, trace 0, slide start 0, "
                             "slide end 0, slide relay 0, guide 0)")
    assert (rows["combo"], rows["nps"]) == ("6", "peak 2 at 0:00.0, average 0.667")
    assert run_cli("info", "-", stdin=FACTS_SUS.encode()).stdout.splitlines() == lines


@pytest.mark.parametrize("name", ["json", "sus"])
@pytest.mark.parametrize("command", [["info"], ["render"], []])
def test_a_chart_that_fails_names_its_first_error(charts: dict[str, str], name: str,
                                                  command: list[str]) -> None:
    first = next(f for f in findings(run_cli("check", charts[name]).stdout)
                 if f["severity"] == "error")
    result = run_cli(*command, charts[name])
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == (f"quorvel-scores: {charts[name]}:{first['line']}:"
                             f"{first['column']}: error: {first['message']} [{first['code']}]\n")
    with pytest.raises(cli.ChartReadError, match=re.escape(f"{first['message']} [{first['code']}]")):
        cli.chart_facts(charts[name])


def test_a_chart_without_a_place_keeps_the_readers_line(tmp_path: Path) -> None:
    missing = tmp_path / "none.sus"
    assert run_cli(missing).stderr == (f"quorvel-scores: {missing}: Failed to open score: "
                                       "No such file or directory (os error 2)\n")


def test_pre_commit_hook() -> None:
    text = (ROOT / ".pre-commit-hooks.yaml").read_text(encoding="utf-8")
    assert "- id: quorvel-scores-check\n" in text
    assert "  entry: quorvel-scores check\n" in text
    files = re.search(r"^  files: (.+)$", text, re.M)
    assert files is not None
    pattern = re.compile(files.group(1))
    assert [bool(pattern.search(n)) for n in ("a.sus", "b/c.json", "a.sus.bak", "d.svg")] == [
        True, True, False, False]
