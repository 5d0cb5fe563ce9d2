"""The fonts a picture embeds: only the glyphs its texts use.

The core says which characters a picture's texts can hold (``Chart.code_points``). Of
them, the characters of scripts a stock font stack lacks (``needs_font``: CJK, kana,
Hangul, and the other scripts outside Latin, Greek and Cyrillic) need a font the picture
carries: the fonts given with ``--font-path``/``--font-dir`` first, then a font of this
system that covers the rest, found with fontconfig (``fc-match``, run as a program). Each
font is cut down to the glyphs used with fontTools (the ``fonts`` extra), as WOFF2 when
brotli is there, else as a TrueType or OpenType file; without fontTools the whole font is
embedded, with a warning. The characters no font covers are named in one warning.
"""

from __future__ import annotations

import functools
import importlib
import importlib.util
import io
import os
import warnings
from dataclasses import dataclass
from typing import Any, Iterable, Sequence

from quorvel_scores_cli.files import MEDIA_LIMIT
from quorvel_scores_cli.media import Media, font_type

INSTALL = 'pip install ".[fonts]" in the project\'s folder'

#: The blocks whose characters need a font the picture carries: what lies outside Latin,
#: Greek, Cyrillic, the phonetic and Latin/Greek extensions, the general punctuation
#: and symbols that common sans-serif fonts hold (and outside the private use area and
#: the variation selectors, which no embedded font would help).
_NEEDS_FONT = (
    (0x0590, 0x1CFF),  # Hebrew, Arabic, Indic scripts, Thai, Georgian, Hangul Jamo, ...
    (0x2E80, 0xD7FF),  # CJK radicals and symbols, kana, Bopomofo, Han, Yi, Hangul, ...
    (0xF900, 0xFDFF),  # CJK compatibility ideographs, Hebrew and Arabic forms
    (0xFE10, 0xFE1F),  # vertical forms
    (0xFE30, 0xFFEF),  # CJK compatibility forms, Arabic forms B, fullwidth and halfwidth
    (0x10000, 0x10FFFF),  # historic scripts, emoji, CJK extensions
)

#: At most this many characters are named in a warning.
SHOWN_CHARACTERS = 24


def needs_font(c: str) -> bool:
    """Whether the character C needs a font the picture carries."""
    point = ord(c)
    return any(low <= point <= high for low, high in _NEEDS_FONT)


@dataclass(frozen=True)
class SystemFont:
    """A font file of this system (a face of a collection: its index) and what it covers."""

    path: str
    index: int
    ranges: tuple[tuple[int, int], ...]

    def covers(self, c: str) -> bool:
        point = ord(c)
        return any(low <= point <= high for low, high in self.ranges)


def _ranges(charset: str) -> tuple[tuple[int, int], ...]:
    ranges = []
    for part in charset.split():
        low, _, high = part.partition("-")
        try:
            ranges.append((int(low, 16), int(high or low, 16)))
        except ValueError:
            continue
    return tuple(ranges)


@functools.lru_cache(maxsize=4)
def _system_fonts(config: tuple[str | None, str | None]) -> tuple[SystemFont, ...]:
    """Every font fontconfig knows under CONFIG (its variables), best sans-serif first."""
    import shutil
    import subprocess

    program = shutil.which("fc-match")
    if program is None:
        return ()
    try:
        run = subprocess.run(
            [program, "--sort", "--all", "--format", "%{file}\t%{index}\t%{charset}\n",
             "sans-serif:style=Regular"],
            capture_output=True, timeout=30, check=False)
    except (OSError, subprocess.SubprocessError):
        return ()
    fonts = []
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        path, _, rest = line.partition("\t")
        index, _, charset = rest.partition("\t")
        if path and index.isdigit() and charset:
            fonts.append(SystemFont(path, int(index), _ranges(charset)))
    return tuple(fonts)


def system_fonts() -> tuple[SystemFont, ...]:
    """The fonts of this system, as fontconfig finds them now (its configuration included)."""
    return _system_fonts((os.environ.get("FONTCONFIG_FILE"), os.environ.get("FONTCONFIG_PATH")))


def covering_fonts(chars: Iterable[str], fonts: Sequence[SystemFont]) -> list[tuple[SystemFont, str]]:
    """The fewest of FONTS, in their order of preference, that cover the most of CHARS:
    each with the characters it is used for."""
    left = sorted(set(chars))
    chosen = []
    while left:
        best, covered = None, ""
        for font in fonts:
            mine = "".join(c for c in left if font.covers(c))
            if len(mine) > len(covered):
                best, covered = font, mine
        if best is None:
            break
        chosen.append((best, covered))
        left = [c for c in left if c not in covered]
    return chosen


# fontTools and brotli are optional and untyped: imported by name when first needed.
def _import(name: str) -> Any:
    """The fontTools module NAME, brotli (which fontTools loads for WOFF2) imported first.
    A free-threaded interpreter turns the GIL back on for brotli, which does not declare
    that it runs without, and says so on standard error: not a warning of the command's."""
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", message="The global interpreter lock", category=RuntimeWarning)
        if _woff2():
            importlib.import_module("brotli")
        return importlib.import_module(name)


def _font_tools() -> Any:
    try:
        subset = _import("fontTools.subset")
    except ImportError:
        return None
    # Its notes ("FFTM NOT subset; ... dropped") are no warning of the command's: without
    # a handler of their own they would reach standard error.
    import logging

    logger = logging.getLogger("fontTools.subset")
    if not logger.handlers:
        logger.addHandler(logging.NullHandler())
    return subset


def _woff2() -> bool:
    return importlib.util.find_spec("brotli") is not None


def _open_font(data: bytes, index: int) -> Any:
    tt_lib: Any = _import("fontTools.ttLib")
    return tt_lib.TTFont(io.BytesIO(data), fontNumber=index, lazy=False, recalcBBoxes=False,
                          recalcTimestamp=False)  # the same picture for the same input


def font_characters(data: bytes, index: int = 0) -> frozenset[str]:
    """The characters the font DATA (a face of a collection: INDEX) maps to a glyph."""
    font = _open_font(data, index)
    cmap = font.getBestCmap() or {}
    return frozenset(chr(point) for point in cmap)


@functools.lru_cache(maxsize=8)
def subset_font(data: bytes, index: int, chars: str) -> Media:
    """The font DATA (a face of a collection: INDEX) with only the glyphs of CHARS: WOFF2
    when brotli is installed, else the font's own outline format. Needs fontTools."""
    subset = _font_tools()
    options = subset.Options()
    options.flavor = "woff2" if _woff2() else None
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    font = _open_font(data, index)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in chars])
    subsetter.subset(font)
    out = io.BytesIO()
    font.flavor = options.flavor
    font.save(out)
    result = out.getvalue()
    return Media(font_type(result) or "font/ttf", result)


@functools.lru_cache(maxsize=8)
def _system_subset(path: str, index: int, chars: str) -> Media | None:
    data = _read(path)
    if data is None or font_type(data) is None:
        return None
    return subset_font(data, index, chars)


def _read(path: str) -> bytes | None:
    try:
        with open(path, "rb") as file:
            data = file.read(MEDIA_LIMIT + 1)
    except OSError:
        return None
    return data if len(data) <= MEDIA_LIMIT else None


def _shown(chars: str) -> str:
    shown = " ".join(chars[:SHOWN_CHARACTERS])
    more = len(chars) - SHOWN_CHARACTERS
    return shown + (f" and {more} more" if more > 0 else "")


@dataclass(frozen=True)
class Embedded:
    """The fonts a picture carries, and what the command says about them."""

    fonts: tuple[Media, ...]
    warnings: tuple[str, ...] = ()


def picture_fonts(label: str, code_points: str, given: Sequence[Media], search: bool = True) -> Embedded:
    """The fonts for a picture whose texts hold CODE_POINTS: the GIVEN fonts (--font-path,
    --font-dir), each cut down to the characters it covers, then, when SEARCH, the fonts
    of this system that cover what the picture needs and they lack. LABEL names the chart
    in the warnings."""
    warnings: list[str] = []
    needed = "".join(c for c in code_points if needs_font(c))
    if not given and not needed:
        return Embedded(())
    # fontTools is imported (0.15 s and more) only when there is a font to cut down.
    tools = _font_tools() if given else None
    fonts: list[Media] = []
    left = needed
    for media in given:
        if tools is None:
            fonts.append(media)
            left = ""  # no way to tell what it covers: it is taken to cover every text
            continue
        try:
            covered = font_characters(media.data)
            fonts.append(subset_font(media.data, 0, "".join(c for c in code_points if c in covered)))
        except Exception as error:  # noqa: BLE001 - a font fontTools cannot read is embedded whole
            warnings.append(f"a font given could not be cut down to the glyphs used ({error}); "
                            "embedded whole")
            fonts.append(media)
            continue
        left = "".join(c for c in left if c not in covered)
    whole = tools is None and bool(given)
    if left and search:
        covering = covering_fonts(left, system_fonts())
        if covering and not given:
            tools = _font_tools()
        for font, chars in covering:
            found: Media | None
            if tools is None:
                data = _read(font.path)
                kind = None if data is None else font_type(data)
                # A collection is no font a style sheet can name as a whole.
                found = Media(kind, data) if data is not None and kind is not None \
                    and kind != "font/collection" else None
                whole = whole or found is not None
            else:
                try:
                    found = _system_subset(font.path, font.index, chars)
                except Exception:  # noqa: BLE001 - a font fontTools cannot read is not used
                    found = None
            if found is not None:
                fonts.append(found)
                left = "".join(c for c in left if c not in chars)
    if whole:
        warnings.append(f"fonts are embedded whole, which makes the picture large: the fonts extra "
                        f"({INSTALL}) embeds only the glyphs used")
    if left:
        why = "no font found for" if search else "--theme plain embeds only the fonts given, none for"
        warnings.append(f"{label}: {why} {_shown(left)}; they show as boxes where the viewer has "
                        "no font for them (--font-path gives one)")
    return Embedded(tuple(fonts), tuple(warnings))
