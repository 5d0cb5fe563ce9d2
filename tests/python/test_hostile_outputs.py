"""What the command writes, and where it refuses to: batch names, links at the target,
outputs onto inputs, formats, terminals, tiles, and writes cut short."""

from __future__ import annotations

import os
import re
import stat
import subprocess
import sys
from pathlib import Path
from typing import Iterator

import pytest

from quorvel_scores_cli import _engine, batch, files, output, render
from quorvel_scores_cli.cli import subcommand
from quorvel_scores_cli.messages import Failure, UsageError

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "examples" / "demo.sus"
LYRIC = ROOT / "examples" / "demo.lyric"


def run_cli(*args: str | Path, cwd: Path | None = None,
            stdin: bytes | None = None) -> subprocess.CompletedProcess[bytes]:
    return subprocess.run([sys.executable, "-m", "quorvel_scores_cli", *map(str, args)],
                          capture_output=True, timeout=60, cwd=cwd, input=stdin)


def tree(folder: Path) -> dict[str, bytes | str]:
    """Every entry under FOLDER: a file's bytes, a link's target."""
    seen: dict[str, bytes | str] = {}
    for path in sorted(folder.rglob("*")):
        if path.is_symlink():
            seen[str(path.relative_to(folder))] = "-> " + os.readlink(path)
        elif path.is_file():
            seen[str(path.relative_to(folder))] = path.read_bytes()
    return seen


def summary(stderr: bytes) -> str:
    return stderr.decode().splitlines()[-1]


@pytest.mark.parametrize(
    ("charts", "expected"),
    [
        (["a/x.sus", "a/y.json"], ["x.svg", "y.svg"]),  # distinct names: as before
        (["a/x.sus", "a/x.json"], ["x.sus.svg", "x.json.svg"]),
        (["a/x.sus", "b/x.sus"], ["a/x.svg", "b/x.svg"]),
        (["d/x.sus", "d/sub/x.sus", "d/y.sus"], ["d/x.svg", "d/sub/x.svg", "y.svg"]),
        (["a/x.sus", "link/x.sus"], ["x.sus.svg", "x.sus-2.svg"]),  # one folder by two names
    ],
)
def test_batch_output_names_are_unique(tmp_path: Path, charts: list[str],
                                       expected: list[str]) -> None:
    for chart in charts:
        if not chart.startswith("link/"):
            (tmp_path / chart).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / "link").symlink_to(tmp_path / "a")
    names = batch.output_names([str(tmp_path / c) for c in charts])
    assert names == [name.replace("/", os.sep) for name in expected]
    assert len(set(names)) == len(names)
    assert not any(".." in Path(name).parts or os.path.isabs(name) for name in names)


def test_batch_keeps_every_output(tmp_path: Path) -> None:
    for folder in ("a", "b"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "x.sus").write_bytes(DEMO.read_bytes())
    out = tmp_path / "out"
    result = run_cli(tmp_path / "a", tmp_path / "b", "--out-dir", out)
    assert result.returncode == 0
    assert re.fullmatch(rf"quorvel-scores: 2 charts: 2 written, 0 failed, 0 skipped, "
                        rf"\d+\.\d s, in {out}", summary(result.stderr))
    assert sorted(tree(out)) == ["a/x.svg", "b/x.svg"]


def test_link_at_the_target_is_replaced_not_followed(tmp_path: Path) -> None:
    victim = tmp_path / "victim.txt"
    victim.write_text("keep me", encoding="utf-8")
    out = tmp_path / "out"
    out.mkdir()
    (out / "demo.svg").symlink_to(victim)
    single = tmp_path / "single.svg"
    single.symlink_to(victim)
    assert run_cli(DEMO, "--out-dir", out).returncode == 0
    assert run_cli(DEMO, "-o", single).returncode == 0
    assert victim.read_text(encoding="utf-8") == "keep me"
    for written in (out / "demo.svg", single):
        assert not written.is_symlink() and written.read_bytes().startswith(b"<svg")
    assert [p.name for p in out.iterdir()] == ["demo.svg"]  # no temporary file left


@pytest.mark.parametrize(
    ("args", "what"),
    [
        (["{chart}", "-o", "{chart}"], "a chart"),
        (["{chart}", "-o", "{folder}/sub/../chart.svg"], "a chart"),
        (["{chart}", "-o", "{folder}/link.svg"], "a chart"),
        (["{chart}", "--lyric", "{folder}/words.lyric", "-o", "{folder}/words.lyric"],
         "the --lyric file"),
        (["{chart}", "--style-sheet", "{folder}/look.css", "-o", "{folder}/look.css"],
         "the --style-sheet file"),
        (["{chart}", "--font-dir", "{folder}", "-o", "{folder}/face.ttf", "--format", "svg"],
         "the --font-dir file"),
    ],
)
def test_output_onto_an_input_is_refused(tmp_path: Path, args: list[str], what: str) -> None:
    folder = tmp_path / "in"
    (folder / "sub").mkdir(parents=True)
    chart = folder / "chart.svg"  # a chart file that happens to end in .svg
    chart.write_bytes(DEMO.read_bytes())
    (folder / "link.svg").symlink_to(chart)
    (folder / "words.lyric").write_bytes(LYRIC.read_bytes())
    (folder / "look.css").write_text(".title { fill: red; }", encoding="utf-8")
    (folder / "face.ttf").write_bytes(b"\x00\x01\x00\x00" + b"\0" * 12)
    before = tree(tmp_path)
    given = [a.format(chart=chart, folder=folder) for a in args]
    result = run_cli(*given)
    assert result.returncode == 1
    out = given[given.index("-o") + 1]
    assert result.stderr.decode().splitlines()[-1] == (
        f"quorvel-scores: {out}: not written: it is {what}, an input of this run")
    assert tree(tmp_path) == before


def test_batch_skips_an_output_onto_an_input(tmp_path: Path) -> None:
    out = tmp_path / "out"
    out.mkdir()
    charts = tmp_path / "charts"
    charts.mkdir()
    (charts / "demo.sus").write_bytes(DEMO.read_bytes())
    (charts / "other.sus").write_bytes(DEMO.read_bytes())
    css = out / "demo.svg"  # the style sheet sits where demo's picture would go
    css.write_text(".title { fill: red; }", encoding="utf-8")
    result = run_cli(charts, "--out-dir", out, "--style-sheet", css)
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert (f"quorvel-scores: {css}: not written: it is the --style-sheet file, an input of "
            "this run") in lines
    assert re.fullmatch(r"quorvel-scores: 2 charts: 1 written, 0 failed, 1 skipped, .*",
                        lines[-1])
    assert css.read_text(encoding="utf-8") == ".title { fill: red; }"
    assert sorted(p.name for p in out.iterdir()) == ["demo.svg", "other.svg"]


def test_a_write_cut_short_leaves_nothing(tmp_path: Path) -> None:
    target = tmp_path / "picture.svg"
    target.write_bytes(b"the old picture")

    def interrupted() -> Iterator[bytes]:
        yield b"<svg"
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        files.write_files([(str(tmp_path / "first.png"), lambda: (b"done",)),
                           (str(target), interrupted)])
    assert tree(tmp_path) == {"picture.svg": b"the old picture"}
    files.write_files([(str(target), lambda: (b"new",))])
    assert tree(tmp_path) == {"picture.svg": b"new"}
    assert stat.S_IMODE(target.stat().st_mode) == 0o666 & ~files._UMASK


def test_a_device_at_the_target_is_written_to_not_replaced() -> None:
    result = run_cli(DEMO, "-o", os.devnull)
    assert result.returncode == 0
    assert stat.S_ISCHR(os.stat(os.devnull).st_mode)


def plan(*args: str, terminal: bool = False) -> render.RenderPlan:
    parsed = subcommand("render").build_parser("quorvel-scores").parse_args(args)
    return render.make_plan(parsed, is_dir=lambda path: False, to_terminal=lambda: terminal)


@pytest.mark.parametrize(
    ("args", "terminal", "refused"),
    [
        (["c.sus", "-o", "c.svg", "--format", "png"], False, "png does not match the extension"),
        (["c.sus", "-o", "c.png", "--format", "jpg"], False, "jpg does not match the extension"),
        (["c.sus", "-o", "c.JPEG", "--format", "svg"], False, "svg does not match the extension"),
        (["c.sus", "-o", "c.jpeg", "--format", "jpg"], False, None),
        (["c.sus", "-o", "c.out", "--format", "png"], False, None),  # no known extension
        (["c.sus", "--format", "png"], True,
         "PNG output is binary and standard output is a terminal"),
        (["c.sus", "-o", "-", "--format", "jpg"], True, "JPG output is binary"),
        (["c.sus", "--format", "png"], False, None),  # piped: fine
        (["c.sus"], True, None),  # SVG text to a terminal: fine
        (["c.sus", "-o", "c.png", "--max-tiles", "0"], False, "--max-tiles: must be at least 1"),
        (["c.sus", "--encoding", "no-such-codec"], False, "unknown encoding 'no-such-codec'"),
    ],
)
def test_output_rules(args: list[str], terminal: bool, refused: str | None) -> None:
    if refused is None:
        plan(*args, terminal=terminal)
    else:
        with pytest.raises(UsageError) as error:
            plan(*args, terminal=terminal)
        assert refused in error.value.message and "\n" not in error.value.message


def test_binary_output_to_a_terminal_is_refused(tmp_path: Path) -> None:
    main_end, tty_end = os.openpty()
    try:
        result = subprocess.run([sys.executable, "-m", "quorvel_scores_cli", str(DEMO),
                                 "--format", "png"], stdout=tty_end, stderr=subprocess.PIPE,
                                timeout=60)
    finally:
        os.close(tty_end)
        os.close(main_end)
    assert result.returncode == 2
    assert result.stderr.decode().splitlines()[-1] == (
        "quorvel-scores: error: PNG output is binary and standard output is a terminal: give "
        "-o FILE, or redirect standard output")


def test_too_many_tiles_are_refused_unless_allowed(tmp_path: Path,
                                                   monkeypatch: pytest.MonkeyPatch) -> None:
    # A page 100 units wide and tall enough for 40 tiles at scale 1.
    page = _engine.RasterPage(100.0, 40 * 894_784.0, (), None)  # type: ignore[arg-type]
    monkeypatch.setattr(_engine, "raster_page", lambda pic: page)
    out = tmp_path / "big.png"
    with pytest.raises(Failure) as refused:
        output.write_picture(None, str(out), "png", 1.0)  # type: ignore[arg-type]
    assert refused.value.status == 2
    assert refused.value.reason == (
        "the PNG picture would be cut into 40 tiles at --scale 1, more than 16; give "
        "--max-tiles 40 to write them all, or a smaller --scale")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    ("args", "warning"),
    [
        (["--max-tiles", "4"], "--max-tiles has no effect on SVG output"),
        (["--lyric", "{empty}"], "the lyric has no words; nothing is drawn beside the lanes"),
    ],
)
def test_options_without_effect_are_named(tmp_path: Path, args: list[str], warning: str) -> None:
    empty = tmp_path / "empty.lyric"
    empty.write_text("# nothing\n", encoding="utf-8")
    result = run_cli(DEMO, *[a.format(empty=empty) for a in args])
    assert result.returncode == 0
    assert f"quorvel-scores: warning: " in result.stderr.decode()
    assert warning in result.stderr.decode()


@pytest.mark.parametrize(
    "name", ["bad\x1b[2Jname.sus", "line\nbreak.sus", "bell\x07.sus", "c1\x9b.sus"])
def test_file_names_in_messages_are_escaped(tmp_path: Path, name: str) -> None:
    result = run_cli(tmp_path / name)
    assert result.returncode == 1
    message = result.stderr.decode()
    assert message.count("\n") == 1
    assert not re.search(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]", message.rstrip("\n"))
    assert repr(name)[1:-1] in message
