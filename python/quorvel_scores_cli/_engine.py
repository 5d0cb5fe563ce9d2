"""The one door to the drawing: a chart and how to draw it in, a picture out.

Only this module imports the extension, the command's private module ``_native``, which
is built from the same core as ``quorvel_scores_rs`` and writes the whole picture: the
embedded note art, the theme, the fitted title, the jacket and fonts as data, and the
form the PNG renderer draws as a browser does. Here the command only chooses (which
theme, which jacket and font bytes, which part of the page) and tells which file a
failure concerns from the failure's type.
"""

from __future__ import annotations

import codecs
from dataclasses import dataclass, field
from pathlib import Path
from types import ModuleType
from typing import Any, Generic, TypeVar

from quorvel_scores_cli import fonts, jackets
from quorvel_scores_cli.files import CHART_LIMIT, STDIN, label, read_bytes
from quorvel_scores_cli.media import Media
from quorvel_scores_cli.messages import Failure
from quorvel_scores_cli.pixels import RasterError, Tile

EXTENSION = "quorvel_scores_cli._native"

#: The looks a picture can have: "plain" is the module's own, unchanged.
THEMES = ("dark", "light", "plain")

T = TypeVar("T")


@dataclass(frozen=True)
class Named(Generic[T]):
    """A side file's contents and its name in messages."""

    label: str
    value: T


@dataclass(frozen=True)
class ChartSource:
    """One chart to draw: a file, or the bytes read from standard input."""

    label: str  # the chart's name in messages
    path: str | None  # None: the chart is DATA
    data: bytes | None
    folder: Path | None  # where the chart's own jacket is looked for (None: nowhere)
    encoding: str | None = None  # None: UTF-8, else Shift-JIS (cp932) with a warning
    score: Any = None  # a quorvel_scores_rs.Score to draw instead (path and data None)

    @staticmethod
    def of(path: str, encoding: str | None = None) -> ChartSource:
        """The chart PATH ('-' reads standard input now), in ENCODING when given."""
        if path == STDIN:
            return ChartSource(label(path), None, read_bytes(STDIN, CHART_LIMIT), None, encoding)
        return ChartSource(path, path, None, Path(path).parent, encoding)


@dataclass(frozen=True)
class Layout:
    """What the pictures add to the module's drawing (the header's facts, the legend and
    the density curve in the themes other than plain; the time marks when asked for), and
    the page's measures."""

    legend: bool = True  # the legend of the marks (themes other than plain)
    density: bool = True  # the notes-per-second curve (themes other than plain)
    # The time beside the lanes: "none", "seconds" (every time_mark_seconds) or "bars".
    time_marks: str = "none"
    time_mark_seconds: int = 10
    lane_width: int | None = None  # None: the module's own measures
    note_size: int | None = None
    time_height: float | None = None

    def extras(self, theme: str) -> dict[str, Any]:
        """The render arguments for THEME: plain keeps the module's exact look."""
        themed = theme != "plain"
        return dict(header_facts=themed, legend=themed and self.legend,
                    density=themed and self.density, time_marks=self.time_marks,
                    time_mark_seconds=self.time_mark_seconds, lane_width=self.lane_width,
                    note_size=self.note_size, time_height=self.time_height)


@dataclass(frozen=True)
class Drawing:
    """What every chart of one run is drawn with: the side files read, the look chosen."""

    theme: str = "light"
    style_sheet: str | None = None  # the user's CSS, after the theme's
    note_host: str | None = None  # None: the note art is embedded
    note_ext: str | None = None
    rebase: Named[str] | None = None
    lyric: str | None = None
    skill: bool = False
    music_meta: Named[dict[str, Any]] | None = None
    generator: str | None = None
    target_segment_seconds: float | None = None
    font_paths: tuple[str, ...] = ()
    font_dirs: tuple[str, ...] = ()
    jacket: Media | None = None  # None: the chart's own, else the placeholder
    fonts: tuple[Media, ...] = ()
    layout: Layout = field(default_factory=Layout)


@dataclass(frozen=True)
class Picture:
    """A chart's finished picture, and what redraws it in the renderer's form."""

    svg: str
    has_notes: bool  # whether the page has a column to show
    note_count: int  # the chart's active notes (all at bar 0 when there is no column)
    _chart: Any
    _options: dict[str, Any]
    _failure: _Failures
    warnings: tuple[str, ...] = ()  # about this chart: its encoding, its jacket

    @property
    def pieces(self) -> tuple[str, ...]:
        return (self.svg,)

    def text(self) -> str:
        return self.svg


@dataclass(frozen=True)
class RasterPage:
    """The picture in the form the PNG renderer draws like a browser."""

    width: float
    height: float
    columns: tuple[tuple[float, float], ...]  # (x, width): where a page too large may be cut
    _picture: Picture
    _whole: str = field(default="", repr=False)  # the whole page's document, once drawn

    def document(self, tile: Tile) -> str:
        """The renderer's document showing TILE of the page."""
        if self._whole and tile == Tile(0, 0, self.width, self.height):
            return self._whole
        whole = tile == Tile(0, 0, self.width, self.height)
        viewport = None if whole else (tile.x, tile.y, tile.width, tile.height)
        document: str = _draw(self._picture, raster_form=True, viewport=viewport).svg
        return document


def _extension() -> ModuleType:
    try:
        from quorvel_scores_cli import _native
    except ImportError as error:
        raise Failure(EXTENSION, f"cannot import the extension module: {error}") from None
    return _native


@dataclass(frozen=True)
class _Failures:
    """Which file each kind of failure of the private module concerns."""

    chart: str
    rebase: str
    music_meta: str

    def of(self, native: ModuleType, error: BaseException) -> BaseException:
        reason = str(error)
        if isinstance(error, native.RebaseError):
            return Failure(self.rebase, reason)
        if isinstance(error, native.MusicMetaError):
            return Failure(self.music_meta, reason)
        if isinstance(error, native.InternalError):
            return Failure(self.chart, f"internal check failed: {reason or 'InternalError'}")
        if isinstance(error, (native.Error, UnicodeEncodeError, OSError)):
            # The chart's own failures, the picture's size, and a command-line text that
            # is not valid Unicode (an undecodable file name).
            return Failure(self.chart, reason)
        return error


def _failures(chart: ChartSource, drawing: Drawing) -> _Failures:
    return _Failures(chart.label, drawing.rebase.label if drawing.rebase else chart.label,
                     drawing.music_meta.label if drawing.music_meta else chart.label)


#: What a chart that is not UTF-8 is tried as.
FALLBACK_ENCODING = "cp932"


def _decoded(chart: ChartSource, data: bytes, encoding: str) -> str:
    try:
        return data.decode(encoding).removeprefix("\ufeff")
    except UnicodeDecodeError as error:
        shown = "UTF-8" if codecs.lookup(encoding).name == "utf-8" else encoding
        raise Failure(chart.label, f"not valid {shown} text (byte {error.start})") from None


def _fallback(chart: ChartSource, data: bytes) -> str | None:
    """DATA as Shift-JIS when it is not UTF-8 but decodes as such; else None."""
    try:
        data.decode("utf-8")
        return None
    except UnicodeDecodeError:
        pass
    try:
        return data.decode(FALLBACK_ENCODING)
    except UnicodeDecodeError:
        return None


@dataclass
class _Tried:
    """The chart's form last given to the reader: its file, or its text."""

    path: str | None = None
    text: str | None = None

    def file(self, path: str) -> str:
        self.path, self.text = path, None
        return path

    def of_text(self, text: str) -> str:
        self.path, self.text = None, text
        return text


def _from_score(native: ModuleType, score: Any, rebase_json: str | None) -> Any:
    """The chart of a quorvel_scores_rs.Score as it is now, re-timed by REBASE_JSON."""
    if rebase_json is not None:
        import quorvel_scores_rs

        try:
            score = quorvel_scores_rs.Rebase.from_json(rebase_json).apply(score)
        except ValueError as error:
            raise native.RebaseError(str(error)) from None
    return native.Chart.from_score(score)


def _open(native: ModuleType, chart: ChartSource, rebase_json: str | None,
          warnings: list[str], tried: _Tried | None = None) -> Any:
    tried = tried or _Tried()
    if chart.score is not None:
        return _from_score(native, chart.score, rebase_json)
    if chart.encoding is not None:
        data = chart.data if chart.path is None else read_bytes(chart.path, CHART_LIMIT)
        text = _decoded(chart, data or b"", chart.encoding)
        return native.Chart.from_text(tried.of_text(text), rebase_json=rebase_json)
    if chart.path is not None:
        try:
            return native.Chart.open(tried.file(chart.path), rebase_json=rebase_json)
        except native.ChartError:
            try:
                data = read_bytes(chart.path, CHART_LIMIT)
            except Failure:
                data = b""
            fallback = _fallback(chart, data)
            if fallback is None:
                raise
    else:
        data = chart.data or b""
        fallback = _fallback(chart, data)
        if fallback is None:
            text = _decoded(chart, data, "utf-8")
            return native.Chart.from_text(tried.of_text(text), rebase_json=rebase_json)
    warnings.append(f"{chart.label}: not UTF-8; read as Shift-JIS ({FALLBACK_ENCODING}) "
                    "(--encoding chooses)")
    return native.Chart.from_text(tried.of_text(fallback), rebase_json=rebase_json)


#: One finding of the chart check: (line, column, "error"|"warning", code, message).
Finding = tuple[int, int, str, str, str]


def _findings(native: ModuleType, tried: _Tried) -> list[Finding]:
    if tried.path is not None:
        return list(native.check_file(tried.path))
    return list(native.check_text(tried.text or ""))


#: The check's errors about a file as a whole (it cannot be read, it is not UTF-8 text):
#: no place in it to name; the reader's own line says more.
_NO_PLACE = frozenset({"E006", "E007"})


def _located(native: ModuleType, chart: ChartSource, tried: _Tried,
             error: BaseException) -> BaseException | None:
    """The chart's first error by the check, as a failure naming its place; None: none found.

    ERROR is what reading the chart raised: a chart the reader refuses, or one that fails
    its internal checks (the check may still name the line that caused it).
    """
    if not isinstance(error, (native.ChartError, native.InternalError)) \
            or (tried.path is None and tried.text is None):
        return None
    try:
        findings = _findings(native, tried)
    except (KeyboardInterrupt, SystemExit, GeneratorExit):
        raise
    except Exception:  # noqa: BLE001 - the reader's own line is reported instead
        return None
    for line, column, severity, code, message in findings:
        if severity == "error" and code not in _NO_PLACE:
            return Failure(f"{chart.label}:{line}:{column}", f"error: {message} [{code}]")
    return None


def _opened(native: ModuleType, chart: ChartSource, rebase_json: str | None,
            warnings: list[str], failures: _Failures) -> Any:
    """CHART read (and re-timed); a failure names the place of its first error when it can."""
    tried = _Tried()
    try:
        return _open(native, chart, rebase_json, warnings, tried)
    except (KeyboardInterrupt, SystemExit, GeneratorExit):
        raise
    except BaseException as error:  # noqa: BLE001 - sorted by type below
        raise (_located(native, chart, tried, error) or failures.of(native, error)) from None


def check(chart: ChartSource) -> list[Finding]:
    """What the check finds in CHART, in file order; ``Failure`` when it cannot be read.

    A file is checked as the reader opens it; a chart read here (standard input,
    ``encoding``) is decoded first, a chart that is not UTF-8 as Shift-JIS when it
    decodes so, as when it is drawn.
    """
    native = _extension()
    try:
        return _findings(native, _checked_form(chart))
    except native.Error as error:
        raise _Failures(chart.label, chart.label, chart.label).of(native, error) from None


def _checked_form(chart: ChartSource) -> _Tried:
    """The form CHART is checked in: its file, or its text decoded as for drawing."""
    tried = _Tried()
    if chart.path is not None and chart.encoding is None:
        tried.file(chart.path)
    else:
        data = (chart.data if chart.path is None else read_bytes(chart.path, CHART_LIMIT)) or b""
        fallback = None if chart.encoding is not None else _fallback(chart, data)
        tried.of_text(fallback if fallback is not None
                      else _decoded(chart, data, chart.encoding or "utf-8"))
    return tried


def line_bars(chart: ChartSource) -> dict[int, int]:
    """For the check's findings of CHART: the bar (whole) of the earliest note each line
    writes, by line; empty when the chart cannot be read."""
    native = _extension()
    try:
        tried = _checked_form(chart)
        if tried.path is not None:
            return dict(native.Chart.line_bars_file(tried.path))
        return dict(native.Chart.line_bars_text(tried.text or ""))
    except (Failure, native.Error):
        return {}


def facts(chart: ChartSource) -> tuple[dict[str, Any], tuple[str, ...]]:
    """CHART's facts (title, lengths, tempos, note counts, ...) and the warnings of reading it."""
    native = _extension()
    warnings: list[str] = []
    failures = _Failures(chart.label, chart.label, chart.label)
    opened = _opened(native, chart, None, warnings, failures)
    try:
        return opened.facts(), tuple(warnings)
    except native.Error as error:
        raise failures.of(native, error) from None


def lyric_has_words(text: str) -> bool:
    """Whether the lyric TEXT has a word to draw (unreadable text counts as having one)."""
    try:
        import quorvel_scores_rs

        return bool(quorvel_scores_rs.Lyric.load(text).word_count())
    except Exception:  # noqa: BLE001 - the drawing reports what is wrong with it
        return True


def _options(drawing: Drawing, jacket: Media, fonts: tuple[Media, ...] = ()) -> dict[str, Any]:
    embed = drawing.note_host is None
    return dict(
        lyric_content=drawing.lyric,
        note_host=None if embed else drawing.note_host,
        note_asset_extension=None if embed else drawing.note_ext,
        style_sheet=drawing.style_sheet,
        skill=drawing.skill,
        music_meta=drawing.music_meta.value if drawing.music_meta else None,
        target_segment_seconds=drawing.target_segment_seconds,
        generator=drawing.generator,
        font_paths=[path for path in drawing.font_paths if path != STDIN] or None,
        font_dirs=list(drawing.font_dirs) or None,
        theme=drawing.theme,
        fit_title=drawing.theme != "plain",
        embed_note_art=embed,
        jacket=(jacket.mime, jacket.data),
        fonts=[(font.mime, font.data) for font in fonts],
        **drawing.layout.extras(drawing.theme),
    )


def _draw(picture: Picture, **extra: Any) -> Any:
    native = _extension()
    try:
        return picture._chart.render(**picture._options, **extra)
    except (KeyboardInterrupt, SystemExit, GeneratorExit):
        raise
    except native.StyleError as error:
        # Only the renderer's form resolves the style sheet's custom properties.
        raise RasterError(str(error)) from None
    except native.Error as error:
        raise picture._failure.of(native, error) from None


def _jacket(opened: Any, chart: ChartSource, drawing: Drawing,
            warnings: list[str]) -> Media:
    href = opened.jacket
    if drawing.jacket is not None:
        if href:
            warnings.append(f'{chart.label}: the jacket it names, "{href}", is not used: '
                            "--jacket is given")
        return drawing.jacket
    jacket, why = jackets.chart_jacket(href, chart.folder)
    if why is not None:
        warnings.append(jackets.unused_jacket_warning(chart.label, href, why))
    return jacket


def draw(chart: ChartSource, drawing: Drawing) -> Picture:
    """The finished picture of CHART."""
    native = _extension()
    failures = _failures(chart, drawing)
    warnings: list[str] = []
    opened = _opened(native, chart, drawing.rebase.value if drawing.rebase else None, warnings,
                     failures)
    try:
        jacket = _jacket(opened, chart, drawing, warnings)
        # The fonts the picture's texts need, cut down to the glyphs used (fonts.py);
        # --theme plain, the module's own look, carries only the fonts given.
        embedded = fonts.picture_fonts(
            chart.label, opened.code_points(lyric_content=drawing.lyric, generator=drawing.generator),
            drawing.fonts, search=drawing.theme != "plain")
        warnings.extend(embedded.warnings)
        options = _options(drawing, jacket, embedded.fonts)
        page = opened.render(**options)
    except (KeyboardInterrupt, SystemExit, GeneratorExit):
        raise
    except BaseException as error:  # noqa: BLE001 - sorted by type below
        raise failures.of(native, error) from None
    return Picture(page.svg, bool(page.columns), opened.note_count, opened, options, failures,
                   tuple(warnings))


def preview_map(pic: Picture) -> dict[str, Any]:
    """Where each moment of PIC lies on its page, its notes' times and its bars' digests
    (``_native.Chart.time_map``), for the live preview."""
    native = _extension()
    try:
        result: dict[str, Any] = pic._chart.time_map(**pic._options)
    except (KeyboardInterrupt, SystemExit, GeneratorExit):
        raise
    except native.Error as error:
        raise pic._failure.of(native, error) from None
    return result


def song(pic: Picture) -> tuple[str | None, float | None]:
    """The song file the chart names (#WAVE) and its offset (#WAVEOFFSET) in seconds."""
    return pic._chart.wave, pic._chart.wave_offset


def raster_page(pic: Picture) -> RasterPage:
    """PIC as the PNG renderer must be given it; raises ``pixels.RasterError``."""
    page = _draw(pic, raster_form=True)
    return RasterPage(page.width, page.height, tuple(page.columns), pic, page.svg)
