"""What the command reads: side files that are no files or too large, standard input,
fonts by their bytes, and charts that are not UTF-8."""

from __future__ import annotations

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

from quorvel_scores_cli import media

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "examples" / "demo.sus"
MIB = 1 << 20
NO_FILE = "not a regular file (a device, pipe or socket); name a file, or '-' for standard input"


def run_cli(*args: str | Path, cwd: Path | None = None,
            stdin: bytes | None = None) -> subprocess.CompletedProcess[bytes]:
    return subprocess.run([sys.executable, "-m", "quorvel_scores_cli", *map(str, args)],
                          capture_output=True, timeout=60, cwd=cwd, input=stdin)


def failure_line(result: subprocess.CompletedProcess[bytes]) -> str:
    lines = [line for line in result.stderr.decode().splitlines() if "warning:" not in line]
    assert len(lines) == 1, lines
    return lines[0]


SIDE_FLAGS = [["--lyric"], ["--rebase"], ["--style-sheet"], ["--skill", "--music-meta"],
              ["--jacket"], ["--font-path"]]


@pytest.mark.parametrize("flag", SIDE_FLAGS, ids=lambda f: f[-1])
@pytest.mark.parametrize("kind", ["fifo", "device", "folder"])
def test_side_file_that_is_no_file_is_refused(tmp_path: Path, flag: list[str], kind: str) -> None:
    target = {"fifo": tmp_path / "fifo", "device": Path("/dev/zero"), "folder": tmp_path}[kind]
    if kind == "fifo":
        os.mkfifo(target)
    started = time.monotonic()
    result = run_cli(DEMO, *flag, target, "-o", tmp_path / "out.svg")
    assert time.monotonic() - started < 30  # nothing waits for a writer
    assert result.returncode == 1
    reason = "Is a directory (os error 21)" if kind == "folder" else NO_FILE
    assert failure_line(result) == f"quorvel-scores: {target}: {reason}"
    assert not (tmp_path / "out.svg").exists()


@pytest.mark.parametrize(
    ("flag", "limit"),
    [(["--lyric"], 16), (["--style-sheet"], 16), (["--jacket"], 32), (["--font-path"], 32)],
    ids=lambda v: v[-1] if isinstance(v, list) else str(v))
def test_side_file_beyond_its_limit_is_refused(tmp_path: Path, flag: list[str], limit: int) -> None:
    big = tmp_path / "big"
    with open(big, "wb") as out:
        out.truncate(limit * MIB + 1)  # sparse: nothing is written to the disk
    result = run_cli(DEMO, *flag, big)
    assert result.returncode == 1
    assert failure_line(result) == f"quorvel-scores: {big}: larger than {limit} MiB"
    from_stdin = run_cli(DEMO, *flag, "-", stdin=b"\0" * (limit * MIB + 1))
    assert failure_line(from_stdin) == f"quorvel-scores: standard input: larger than {limit} MiB"


@pytest.mark.parametrize(
    ("head", "mime"),
    [
        (b"\x00\x01\x00\x00", "font/ttf"),
        (b"true", "font/ttf"),
        (b"OTTO", "font/otf"),
        (b"wOFF", "font/woff"),
        (b"wOF2", "font/woff2"),
        (b"ttcf", "font/collection"),
        (b"<svg", None),
        (b"\x89PNG", None),
        (b"", None),
    ],
)
def test_fonts_are_known_by_their_bytes(head: bytes, mime: str | None) -> None:
    assert media.font_type(head + b"rest of the font") == mime


def test_font_named_like_a_font_but_not_one_is_ignored(tmp_path: Path) -> None:
    fake = tmp_path / "fake.ttf"
    fake.write_text("<html>not a font</html>", encoding="utf-8")
    result = run_cli(DEMO, "--font-path", fake)
    assert result.returncode == 0
    assert (f"quorvel-scores: warning: {fake}: not a font file this program can embed "
            "(TrueType, OpenType, WOFF, WOFF2 or a collection); ignored") \
        in result.stderr.decode().splitlines()


def test_font_from_standard_input(tmp_path: Path) -> None:
    font = b"wOF2" + b"\0" * 32
    taken = run_cli(DEMO, "--font-path", "-", stdin=font)
    assert taken.returncode == 0
    assert b"data:font/woff2;base64," in taken.stdout
    # Taken as a font; only cutting it down to the glyphs used may fail (it has none).
    assert all("could not be cut down" in line for line in taken.stderr.decode().splitlines())
    refused = run_cli(DEMO, "--font-path", "-", stdin=b"plain text")
    assert refused.returncode == 0
    assert "standard input: not a font file this program can embed" in refused.stderr.decode()


SHIFT_JIS = '#TITLE "夜明けのテスト"\n#ARTIST "作者"\n'.encode("cp932")
TITLE = "夜明けのテスト"


@pytest.mark.parametrize(
    ("data", "args", "status", "shows"),
    [
        (SHIFT_JIS, [], 0, "warning: {chart}: not UTF-8; read as Shift-JIS (cp932)"),
        (SHIFT_JIS, ["--encoding", "cp932"], 0, None),
        (SHIFT_JIS, ["--encoding", "shift_jis"], 0, None),
        (SHIFT_JIS, ["--encoding", "utf-8"], 1, "{chart}: not valid UTF-8 text (byte 8)"),
        ('#TITLE "café"\n'.encode("latin-1"), [], 1, "{chart}: Failed to open score: "),
        ('#TITLE "café"\n'.encode("latin-1"), ["--encoding", "latin-1"], 0, None),
        ("\ufeff#TITLE \"x\"\n".encode("utf-8"), ["--encoding", "utf-8"], 0, None),
    ],
)
@pytest.mark.parametrize("source", ["file", "stdin"])
def test_chart_encodings(tmp_path: Path, data: bytes, args: list[str], status: int,
                         shows: str | None, source: str) -> None:
    path = tmp_path / "chart.sus"
    path.write_bytes(data)
    chart = str(path) if source == "file" else "-"
    result = run_cli(chart, *args, stdin=data if source == "stdin" else None)
    assert result.returncode == status
    message = result.stderr.decode()
    name = str(path) if source == "file" else "standard input"
    if shows is not None:
        expected = shows.format(chart=name)
        if source == "stdin" and "Failed to open score" in expected:
            expected = f"{name}: not valid UTF-8 text (byte 11)"  # as before for '-'
        assert expected in message
    else:
        assert "UTF-8" not in message and "utf-8" not in message
    if status == 0 and data == SHIFT_JIS:
        assert TITLE in result.stdout.decode("utf-8")
    if status:
        assert result.stdout == b""


def test_encoding_keeps_the_chart_folder_and_name(tmp_path: Path) -> None:
    folder = tmp_path / "songs"
    folder.mkdir()
    (folder / "cover.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 8)
    chart = folder / "chart.sus"
    chart.write_bytes(SHIFT_JIS + b'#JACKET "cover.png"\n' + b'#SUBTITLE "\x83\x65"\n')
    result = run_cli(chart, "--encoding", "cp932", cwd=tmp_path)  # the jacket is found
    assert result.returncode == 0
    assert "jacket" not in result.stderr.decode()
    chart.write_bytes(SHIFT_JIS + b'#JACKET "../cover.png"\n')
    refused = run_cli(chart, "--encoding", "cp932", cwd=folder)
    assert f'{chart}: the jacket it names, "../cover.png", is not used: outside the chart\'s ' \
        "folder" in refused.stderr.decode()


def test_side_files_stay_utf8(tmp_path: Path) -> None:
    lyric = tmp_path / "words.lyric"
    lyric.write_bytes("0: 夜明け\n".encode("cp932"))
    result = run_cli(DEMO, "--lyric", lyric, "--encoding", "cp932")
    assert result.returncode == 1
    assert failure_line(result).startswith(f"quorvel-scores: {lyric}: not valid UTF-8 text")
