"""picture(): the command's picture from Python, from a path, a text or a Score."""

from __future__ import annotations

import subprocess
import sys
import warnings
from pathlib import Path

import pytest

import quorvel_scores_cli as cli
import quorvel_scores_rs as qs

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "examples" / "demo.sus"
LYRIC = ROOT / "examples" / "demo.lyric"
REBASE = ROOT / "examples" / "demo.rebase.json"


def command(*args: str | Path) -> str:
    run = subprocess.run([sys.executable, "-m", "quorvel_scores_cli", *map(str, args)],
                         capture_output=True, timeout=120, check=True)
    return run.stdout.decode("utf-8")


@pytest.mark.parametrize(("given", "flags"), [
    ({}, ()),
    ({"theme": "dark", "skill": True, "lyric": LYRIC, "rebase": str(REBASE)},
     ("--theme", "dark", "--skill", "--lyric", LYRIC, "--rebase", REBASE)),
    ({"theme": "plain", "generator": "-me-", "note_host": "https://h.example/x"},
     ("--theme", "plain", "--generator=-me-", "--note-host", "https://h.example/x")),
])
def test_the_same_picture_as_the_command(given: dict[str, object], flags: tuple[str | Path, ...]) -> None:
    expected = command(DEMO, *flags)
    assert cli.picture(DEMO, **given) == expected
    assert cli.picture(str(DEMO), **given) == expected


def test_a_chart_as_text_or_as_a_score() -> None:
    text = DEMO.read_text(encoding="utf-8")
    from_path = cli.picture(DEMO, theme="dark")
    assert cli.picture(text=text, theme="dark") == from_path
    score = qs.Score.open(str(DEMO))
    assert cli.picture(score, theme="dark") == from_path
    # The Score as it is now: re-timed, or given another title.
    retimed = qs.Rebase.from_json(REBASE.read_text(encoding="utf-8")).apply(score)
    assert cli.picture(retimed) == cli.picture(DEMO, rebase=REBASE)
    assert cli.picture(score, rebase=REBASE) == cli.picture(DEMO, rebase=REBASE)
    score.set_meta("title", "Another title")
    assert "Another title" in cli.picture(score)


def test_png_bytes() -> None:
    pytest.importorskip("resvg_py", reason="the png extra is not installed")
    png = cli.picture(DEMO, format="png", scale=0.5)
    assert isinstance(png, bytes) and png.startswith(b"\x89PNG\r\n\x1a\n")


def test_warnings_are_python_warnings() -> None:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cli.picture(DEMO, note_ext="webp")
    assert [str(w.message) for w in caught if w.category is cli.PictureWarning] == [
        "--note-ext has no effect without --note-host (the note art is embedded)"]


@pytest.mark.parametrize(("call", "error", "text"), [
    (lambda: cli.picture(ROOT / "no-such-chart.sus"), cli.PictureError, "no-such-chart.sus: "),
    (lambda: cli.picture(text='{"a": '), cli.PictureError, "<text>:1:6: error: "),
    (lambda: cli.picture(DEMO, lyric=ROOT / "no-such.lyric"), cli.PictureError, "no-such.lyric: "),
    (lambda: cli.picture(DEMO, theme="pink"), ValueError, "argument --theme: invalid choice"),
    (lambda: cli.picture(DEMO, format="png", note_host="https://h.example"), ValueError, "--note-host"),
    (lambda: cli.picture(DEMO, colour="red"), TypeError, "unexpected keyword argument 'colour'"),
    (lambda: cli.picture(), TypeError, "takes a chart"),
    (lambda: cli.picture(DEMO, text="x"), TypeError, "takes a chart"),
    (lambda: cli.picture(42), TypeError, "quorvel_scores_rs.Score"),
])
def test_errors(call: object, error: type[Exception], text: str) -> None:
    with pytest.raises(error, match=None) as raised:
        call()  # type: ignore[operator]
    assert text in str(raised.value)
