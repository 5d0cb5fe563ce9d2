"""PNG output of the command (against a browser's picture) and the live preview."""

from __future__ import annotations

import functools
import importlib.util
import io
import json
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import urllib.request
import zlib
from pathlib import Path

import pytest

from quorvel_scores_cli import options, render
from quorvel_scores_cli.pictures import _parser as pictures_parser

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "examples" / "demo.sus"
SHARED_CHARTS = ROOT.parent / "shared" / "charts"
HAS_RENDERER = importlib.util.find_spec("resvg_py") is not None and \
    importlib.util.find_spec("PIL") is not None
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


def run_cli(*args: str | Path, timeout: float = 300) -> subprocess.CompletedProcess[bytes]:
    return subprocess.run([sys.executable, "-m", "quorvel_scores_cli", *map(str, args)],
                          capture_output=True, timeout=timeout)


def test_png_without_the_extra_says_how_to_install(tmp_path: Path) -> None:
    if HAS_RENDERER:
        pytest.skip("the png extra is installed here")
    result = run_cli(DEMO, "-o", tmp_path / "demo.png")
    assert result.returncode == 1
    assert result.stderr.decode() == (
        'quorvel-scores: PNG output: needs the renderer, not installed: '
        'the png extra: pip install ".[png]" in the project\'s folder\n')
    assert not (tmp_path / "demo.png").exists()


def test_tiles_cut_between_columns() -> None:
    from quorvel_scores_cli import pixels

    columns = [(40 + 300 * k, 272) for k in range(10)]
    assert pixels.tile_layout(3040, 1000, columns, 1.0) == [pixels.Tile(0, 0, 3040, 1000)]
    parts = pixels.tile_layout(3040, 1000, columns, 2.0, max_pixels=4_000_000)
    assert sum(t.width for t in parts) == 3040 and all(t.height == 1000 for t in parts)
    for tile in parts:
        assert tile.width * tile.height * 4 <= 4_000_000
        assert tile.x == 0 or (tile.x - 40 - 272 - 4) % 300 == 0  # just after a column
    tall = pixels.tile_layout(100, 90000, [], 1.0, max_pixels=1_000_000)
    assert len(tall) == 9 and sum(t.height for t in tall) == 90000
    assert all(t.width == 100 for t in tall)


def test_bands_fall_on_whole_rows() -> None:
    from quorvel_scores_cli import pixels

    for scale in (1.0, 1.5, 2.0, 3.0):
        for count in (0, 4, 7):
            parts = pixels.bands(pixels.Tile(40, 0, 4000, 5000), scale, count)
            assert parts is not None and len(parts) >= max(count, 2)
            assert parts[0].y == 0 and all(a.y + a.height == b.y for a, b in zip(parts, parts[1:]))
            assert sum(p.height for p in parts) == 5000
            # Whole units of the page (the renderer sizes an image by them), whole rows.
            assert all(p.x == 40 and p.width == 4000 and p.height == int(p.height) and
                       (p.height * scale).is_integer() and
                       p.width * p.height * scale * scale <= pixels.BAND_PIXELS for p in parts), scale
    assert pixels.bands(pixels.Tile(0, 0, 100, 100), 1.0, 4) is None  # small: drawn whole
    assert pixels.bands(pixels.Tile(0, 0, 4001, 5000), 1.5) is None  # edges off the pixels


def test_adler32_of_parts_joined() -> None:
    import random

    from quorvel_scores_cli import pixels

    rng = random.Random(7)
    for first_size, second_size in ((0, 0), (1, 0), (0, 5), (5552, 1), (70000, 200000), (3, 65521 * 3)):
        first, second = rng.randbytes(first_size), bytes([255]) * second_size
        assert pixels.adler32_combine(zlib.adler32(first), zlib.adler32(second), len(second)) == \
            zlib.adler32(first + second)


def _filtered_png(rows: list[bytes], kinds: list[int]) -> bytes:
    """An 8-bit RGBA PNG of ROWS, each written with the row filter of its kind."""
    def predict(kind: int, a: int, b: int, c: int) -> int:
        p = a + b - c
        paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else \
            b if abs(p - b) <= abs(p - c) else c
        return (0, a, b, (a + b) // 2, paeth)[kind] if kind < 5 else 0  # 5: no such filter

    data, prior = bytearray(), bytes(len(rows[0]))
    for row, kind in zip(rows, kinds):
        data.append(kind)
        data += bytes((x - predict(kind, row[i - 4] if i >= 4 else 0, prior[i], prior[i - 4] if i >= 4 else 0))
                      & 0xFF for i, x in enumerate(row))
        prior = row

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]) // 4, len(rows), 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(data))) + chunk(b"IEND", b""))


@pytest.mark.skipif(not HAS_RENDERER, reason='the png extra is not installed '
                    '(pip install ".[png]" in the project\'s folder)')
def test_bands_joined_as_one_png_keep_every_pixel() -> None:
    from PIL import Image

    from quorvel_scores_cli import pixels

    image = Image.new("RGBA", (7, 12))
    image.putdata([(x * 37 % 256, y * 20, (x * y * 13) % 256, 255 if (x + y) % 3 else 17)
                   for y in range(12) for x in range(7)])
    rows = [image.tobytes()[y * 28:(y + 1) * 28] for y in range(12)]
    # Each band's first row with each filter (the row before a PNG's first counts as
    # zeros), the rows after it with others; each band compressed at another level.
    cuts = ((0, 2), (2, 4), (4, 6), (6, 8), (8, 12))
    bands = [pixels.segment_of_png(_filtered_png(rows[top:bottom], [first, 4, 3, 2][:bottom - top]), level)
             for first, level, (top, bottom) in zip((0, 1, 2, 3, 4), (0, 1, 3, 6, 9), cuts)]
    joined = pixels.png_of_segments(7, 12, [lambda b=b: b for b in bands])
    assert Image.open(io.BytesIO(joined)).convert("RGBA").tobytes() == image.tobytes()
    # One valid stream, its checksum included.
    chunks, at = [], 8
    while at < len(joined):
        size, kind = struct.unpack(">I4s", joined[at:at + 8])
        chunks.append((kind, joined[at + 8:at + 8 + size]))
        at += 12 + size
    assert len(zlib.decompress(b"".join(data for kind, data in chunks if kind == b"IDAT"))) == 12 * 29
    with pytest.raises(pixels.RasterError):
        pixels.png_of_segments(7, 13, [lambda b=b: b for b in bands])
    with pytest.raises(pixels.RasterError):
        pixels.segment_of_png(_filtered_png(rows[:2], [0, 5]))


@pytest.mark.skipif(not HAS_RENDERER, reason='the png extra is not installed '
                    '(pip install ".[png]" in the project\'s folder)')
def test_a_page_drawn_in_bands_and_tiles_side_by_side_has_the_same_pixels(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    from PIL import Image, ImageChops

    from quorvel_scores_cli import _engine, output, pixels

    args = pictures_parser().parse_args(["--format=png", "--", str(DEMO)])
    plan = render.make_plan(args, is_dir=lambda _: False, to_terminal=lambda: False)
    pic = _engine.draw(_engine.ChartSource.of(str(DEMO), None), options.read_drawing(plan.drawing))
    whole = tmp_path / "whole.png"
    output.write_picture(pic, str(whole), "png", 1.0)
    # The same page as bands of a few rows, drawn by worker processes and joined.
    monkeypatch.setattr(pixels, "BAND_MIN_PIXELS", 1000)
    monkeypatch.setattr(pixels, "BAND_PIXELS", 200_000)
    banded = tmp_path / "banded.png"
    output.write_picture(pic, str(banded), "png", 1.0)
    # And as tiles, each in bands.
    monkeypatch.setattr(pixels, "tile_layout", functools.partial(pixels.tile_layout, max_pixels=500_000))
    tiled = tmp_path / "tiled.png"
    note = output.write_picture(pic, str(tiled), "png", 1.0)
    assert note is not None and "tiles" in note
    reference = Image.open(whole).convert("RGBA")
    diff = ImageChops.difference(reference, Image.open(banded).convert("RGBA"))
    # Smoothing at a band's edge may come out a little different on single pixels (a
    # glyph cut by the edge; how much depends on the fonts the machine has).
    assert max(high for _, high in diff.getextrema()) <= 32
    largest = functools.reduce(ImageChops.lighter, diff.split())  # per pixel, of its channels
    assert sum(largest.histogram()[17:]) <= 16
    tiles = sorted(tmp_path.glob("tiled-*.png"))
    assert len(tiles) > 1
    assert sum(Image.open(t).size[0] * Image.open(t).size[1] for t in tiles) == \
        reference.size[0] * reference.size[1]


def test_the_bar_shows_after_a_second(capsys: pytest.CaptureFixture[str]) -> None:
    from quorvel_scores_cli import pixels

    bar = pixels.Bar(4, 50e6)
    bar.draw()
    assert capsys.readouterr().err == ""  # not within the first second
    bar.start -= 3
    bar.done = 1
    bar.draw()
    bar.close()
    err = capsys.readouterr().err
    assert err.startswith("\r[#######.......................] 1/4 tiles, 50 MP, 3 s")
    assert err.endswith("\r\x1b[K")


def _chromium_png(svg: Path, width: int, height: int, out: Path) -> None:
    subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    f"--window-size={width},{height}", f"--screenshot={out}", svg.as_uri()],
                   capture_output=True, timeout=120, check=True)


COMPARED = [DEMO, SHARED_CHARTS / "sus" / "02-kichireko.sus",
            SHARED_CHARTS / "json" / "01-empurple-append.json"]


@pytest.mark.skipif(not HAS_RENDERER, reason='the png extra is not installed '
                    '(pip install ".[png]" in the project\'s folder)')
@pytest.mark.skipif(CHROMIUM is None, reason="no headless Chromium (Debian's chromium) to compare with")
@pytest.mark.parametrize("chart", COMPARED, ids=lambda p: p.name)
def test_png_matches_the_browser(tmp_path: Path, chart: Path) -> None:
    if not chart.is_file():
        pytest.skip(f"{chart} not present")
    from PIL import Image, ImageChops

    svg, png, shot = tmp_path / "c.svg", tmp_path / "c.png", tmp_path / "shot.png"
    assert run_cli(chart, "-o", svg).returncode == 0
    result = run_cli(chart, "-o", png)
    assert (result.returncode, result.stderr) == (0, b"")
    width, height = map(int, re.match(rb'<svg [^>]*width="(\d+)" height="(\d+)"',  # type: ignore[union-attr]
                                      svg.read_bytes()).groups())
    _chromium_png(svg, width, height, shot)
    ours = Image.open(png).convert("RGB")
    theirs = Image.open(shot).convert("RGB")
    assert ours.size == theirs.size == (width, height)
    # Two rasterisers never agree on edge pixels (anti-aliasing, glyph hinting, a pile of
    # overlapping note edges): up to 0.7% of the pixels of these charts differ by more
    # than 32 of 255, though nothing is missing. Averaged over 4x4-pixel blocks those
    # differences stay under 64 of 255 (none of the blocks of the three charts goes
    # beyond), while a missing note leaves a dozen blocks beyond it (the demo without
    # its tap notes: 505 blocks). So: at most 4 blocks differ by more than 64 of 255,
    # and the mean difference stays under 0.3%.
    blocks = (width // 4, height // 4)
    diff = ImageChops.difference(ours.resize(blocks, Image.BOX),
                                 theirs.resize(blocks, Image.BOX)).convert("L")
    histogram = diff.histogram()
    far = sum(histogram[65:])
    mean = sum(level * count for level, count in enumerate(histogram)) / (blocks[0] * blocks[1]) / 255
    assert far <= 4 and mean <= 0.003, (far, mean)


def _events(url: str, timeout: float):  # type: ignore[no-untyped-def]
    with urllib.request.urlopen(url + "events", timeout=timeout) as stream:
        for line in stream:
            if line.startswith(b"data: "):
                yield json.loads(line[6:])


def test_preview_follows_edits_and_errors(tmp_path: Path) -> None:
    chart = tmp_path / "chart.sus"
    chart.write_bytes(DEMO.read_bytes())
    lyric = tmp_path / "words.lyric"
    lyric.write_text("0: first/words\n", encoding="utf-8")
    server = subprocess.Popen(
        [sys.executable, "-m", "quorvel_scores_cli", "watch", str(chart), "--lyric", str(lyric)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        line = server.stdout.readline().decode()  # type: ignore[union-attr]
        url = re.search(r"http://127\.0\.0\.1:\d+/", line).group(0)  # type: ignore[union-attr]
        page = urllib.request.urlopen(url, timeout=30).read().decode()
        script = page[page.index("<script>"):page.index("</script>")]
        # The page's script names the chart as a string literal (a character reference
        # there would be a syntax error, and the page would never show a picture).
        assert "EventSource" in script and '"chart.sus"' in script and "&quot;" not in script
        events = _events(url, timeout=60)
        first = next(events)
        assert first == {"version": 1, "error": None}
        picture = urllib.request.urlopen(url + "picture.svg", timeout=30).read().decode()
        assert ">first<" in picture and picture.endswith("</svg>")

        time.sleep(0.05)
        lyric.write_text("0: second/words\n", encoding="utf-8")  # a side file
        assert next(events) == {"version": 2, "error": None}
        assert ">second<" in urllib.request.urlopen(url + "picture.svg", timeout=30).read().decode()

        chart.write_bytes(b"#TITLE \"caf\xe9\"\n")  # not UTF-8: the chart fails to read
        broken = next(events)
        assert broken["version"] == 3
        assert broken["error"].startswith(f"{chart}: Failed to open score: ")
        assert "\n" not in broken["error"]

        chart.write_bytes(DEMO.read_bytes())
        assert next(events) == {"version": 4, "error": None}
        again = urllib.request.urlopen(url + "picture.svg", timeout=30).read().decode()
        assert "Lantern Steps" in again
        events.close()  # the page goes away before the server is stopped
    finally:
        server.send_signal(signal.SIGINT)
        out, err = server.communicate(timeout=60)
    assert server.returncode == 0
    assert err.decode() == "quorvel-scores: preview stopped\n"
