"""The fonts a picture carries: a font of this system found for the scripts its texts
need, and the fonts given with --font-path, each cut down to the glyphs used."""

from __future__ import annotations

import base64
import io
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from quorvel_scores_cli import fonts
from quorvel_scores_cli.media import Media

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "examples" / "demo.sus"

fontbuilder = pytest.importorskip("fontTools.fontBuilder", reason="the fonts extra (fontTools) is not installed")

#: What the tiny test font covers; the chart below uses some of it.
FONT_CHARS = "漢字の歌変あいう"
TITLE = "漢字の歌"


def tiny_font(path: Path, chars: str) -> Path:
    """A TrueType font with a square glyph for each of CHARS."""
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    builder = fontbuilder.FontBuilder(1000, isTTF=True)
    names = [".notdef"] + [f"g{ord(c):04x}" for c in chars]
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({ord(c): f"g{ord(c):04x}" for c in chars})

    def square() -> object:
        pen = TTGlyphPen(None)
        pen.moveTo((100, 0))
        pen.lineTo((100, 800))
        pen.lineTo((900, 800))
        pen.lineTo((900, 0))
        pen.closePath()
        return pen.glyph()

    builder.setupGlyf({name: square() for name in names})
    builder.setupHorizontalMetrics({name: (1000, 100) for name in names})
    builder.setupHorizontalHeader(ascent=880, descent=-120)
    builder.setupNameTable({"familyName": "Tiny Test Han", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    builder.font["head"].modified = 3_000_000_000  # a time stamp of its own, long past
    builder.font.recalcTimestamp = False
    builder.save(str(path))
    return path


def fontconfig(tmp_path: Path, *font_files: Path) -> dict[str, str]:
    """The environment of a command that sees only FONT_FILES through fontconfig."""
    if shutil.which("fc-match") is None:
        pytest.skip("fontconfig (fc-match) is not installed")
    folder = tmp_path / "system-fonts"
    folder.mkdir()
    for font in font_files:
        shutil.copy(font, folder / font.name)
    config = tmp_path / "fonts.conf"
    config.write_text(
        '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
        f"<fontconfig><dir>{folder}</dir><cachedir>{tmp_path / 'fc-cache'}</cachedir></fontconfig>\n",
        encoding="utf-8")
    return {**os.environ, "FONTCONFIG_FILE": str(config)}


def cjk_chart(tmp_path: Path) -> Path:
    text = DEMO.read_text(encoding="utf-8")
    chart = tmp_path / "cjk.sus"
    chart.write_text(re.sub(r'(?m)^#TITLE .*$', f'#TITLE "{TITLE}"', text), encoding="utf-8")
    return chart


def run(env: dict[str, str], *args: str | Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "quorvel_scores_cli", *map(str, args)],
                          capture_output=True, timeout=120, env=env, text=True, encoding="utf-8")


def embedded_fonts(svg: str) -> list[tuple[str, bytes]]:
    return [(mime, base64.b64decode(data))
            for mime, data in re.findall(r"src: url\(data:([^;]+);base64,([^)]*)\)", svg)]


def characters(data: bytes) -> set[str]:
    from fontTools.ttLib import TTFont

    return {chr(point) for point in TTFont(io.BytesIO(data)).getBestCmap()}


def head_modified(data: bytes) -> int:
    from fontTools.ttLib import TTFont

    return int(TTFont(io.BytesIO(data))["head"].modified)


def warnings(stderr: str) -> list[str]:
    return [line for line in stderr.splitlines() if line.startswith("quorvel-scores: warning: ")]


def test_a_system_font_covering_the_title_is_embedded_with_the_used_glyphs_alone(tmp_path: Path) -> None:
    env = fontconfig(tmp_path, tiny_font(tmp_path / "tiny.ttf", FONT_CHARS))
    lyric = tmp_path / "cjk.lyric"
    lyric.write_text("1: 変/x\n", encoding="utf-8")
    result = run(env, cjk_chart(tmp_path), "--lyric", lyric, "--theme", "dark")
    assert result.returncode == 0, result.stderr
    embedded = embedded_fonts(result.stdout)
    assert len(embedded) == 1
    mime, data = embedded[0]
    assert mime == ("font/woff2" if fonts._woff2() else "font/ttf")
    assert characters(data) == {"漢", "字", "の", "歌", "変"}  # not あいう: the picture does not use them
    assert warnings(result.stderr) == []


def test_the_characters_no_font_covers_are_named_once(tmp_path: Path) -> None:
    env = fontconfig(tmp_path, tiny_font(tmp_path / "tiny.ttf", "漢字"))
    result = run(env, cjk_chart(tmp_path))
    assert [mime for mime, _ in embedded_fonts(result.stdout)] == [
        "font/woff2" if fonts._woff2() else "font/ttf"]
    assert warnings(result.stderr) == [
        f"quorvel-scores: warning: {tmp_path / 'cjk.sus'}: no font found for の 歌; they show as "
        "boxes where the viewer has no font for them (--font-path gives one)"]


def test_two_fonts_when_no_one_covers_every_character(tmp_path: Path) -> None:
    # The font covering the most comes first; the second covers what is left.
    env = fontconfig(tmp_path, tiny_font(tmp_path / "han.ttf", "漢字歌"),
                     tiny_font(tmp_path / "kana.ttf", "の"))
    result = run(env, cjk_chart(tmp_path))
    assert [characters(data) for _, data in embedded_fonts(result.stdout)] == [
        {"漢", "字", "歌"}, {"の"}]
    assert warnings(result.stderr) == []


def test_without_a_covering_font_one_warning_names_the_characters(tmp_path: Path) -> None:
    env = fontconfig(tmp_path)
    result = run(env, cjk_chart(tmp_path))
    assert result.returncode == 0
    assert embedded_fonts(result.stdout) == []
    found = warnings(result.stderr)
    assert len(found) == 1 and "no font found for の 字 歌 漢;" in found[0]
    # A chart in the scripts every font stack has needs no font and says nothing.
    plain = run(env, DEMO)
    assert embedded_fonts(plain.stdout) == [] and warnings(plain.stderr) == []


def test_font_path_is_cut_down_to_the_characters_of_the_picture(tmp_path: Path) -> None:
    env = fontconfig(tmp_path)
    font = tiny_font(tmp_path / "given.ttf", FONT_CHARS + "ABCxyz")
    result = run(env, cjk_chart(tmp_path), "--theme", "plain", "--font-path", font)
    assert result.returncode == 0, result.stderr
    [(_, data)] = embedded_fonts(result.stdout)
    # Every character of the picture the font has (the demo's texts use A, B, C, x, y, z).
    assert characters(data) == {"漢", "字", "の", "歌", "A", "B", "C", "x", "y", "z"}
    assert len(data) < font.stat().st_size
    # The same picture for the same input: the font keeps its own time stamp.
    assert head_modified(data) == head_modified(font.read_bytes())
    assert warnings(result.stderr) == []


@pytest.mark.parametrize(("char", "needs"), [
    ("A", False), ("é", False), ("Ω", False), ("Ж", False), ("—", False), ("♪", False),
    ("漢", True), ("あ", True), ("カ", True), ("한", True), ("ｶ", True), ("Ａ", True),
    ("ש", True), ("ع", True), ("ก", True), ("𠀋", True), ("\ufe0f", False), ("\ue000", False),
])
def test_which_characters_need_a_font_the_picture_carries(char: str, needs: bool) -> None:
    assert fonts.needs_font(char) is needs


def test_without_font_tools_the_whole_font_is_embedded_with_a_warning(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    data = tiny_font(tmp_path / "given.ttf", FONT_CHARS).read_bytes()
    monkeypatch.setattr(fonts, "_font_tools", lambda: None)
    embedded = fonts.picture_fonts("c.sus", "A漢", [Media("font/ttf", data)])
    assert embedded.fonts == (Media("font/ttf", data),)
    assert len(embedded.warnings) == 1 and fonts.INSTALL in embedded.warnings[0]
