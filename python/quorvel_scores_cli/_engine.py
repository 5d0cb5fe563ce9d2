"""The one door to the extension module: a chart and how to draw it in, a picture out.

Only this module imports the extension. It takes plain values (the chart, the read side
files, the chosen jacket and fonts as bytes) and raises the command's own ``Failure``,
naming the file concerned: the chart, the rebase file or the music-meta file.

Today it calls the public module's ``score_to_svg`` and completes the document in
Python (``picture.py``: embedded art, jacket, fonts, fitted title; ``raster.py``: the
renderer's form). A private extension module that draws all of that itself will take
their place here, and nowhere else.
"""

from __future__ import annotations

import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Generic, TypeVar

from quorvel_scores_cli import jackets, picture, raster
from quorvel_scores_cli.files import STDIN, label, read_bytes
from quorvel_scores_cli.jackets import Jacket
from quorvel_scores_cli.media import Media
from quorvel_scores_cli.messages import Failure
from quorvel_scores_cli.pixels import Tile

EXTENSION = "quorvel_scores_rs"

#: The looks a picture can have: "plain" is the module's own, unchanged.
THEMES = tuple(sorted(picture.THEMES))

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
    folder: Path  # where the chart's own jacket is looked for

    @staticmethod
    def of(path: str) -> ChartSource:
        """The chart PATH ('-' reads standard input now)."""
        if path == STDIN:
            return ChartSource(label(path), None, read_bytes(STDIN), Path.cwd())
        return ChartSource(path, path, None, Path(path).parent)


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
    jacket: Jacket | None = None  # None: the chart's own, else the placeholder
    fonts: tuple[Media, ...] = ()


@dataclass(frozen=True)
class Picture:
    """A chart's finished picture: the SVG text in pieces, written one after the other."""

    pieces: tuple[str, ...]
    has_notes: bool
    _finished: picture.Picture = field(repr=False, compare=False)

    def text(self) -> str:
        return "".join(self.pieces)


@dataclass(frozen=True)
class RasterPage:
    """The picture in the form the PNG renderer draws like a browser."""

    width: float
    height: float
    columns: tuple[tuple[float, float], ...]  # (x, width): where a page too large may be cut
    _document: str = field(repr=False)

    def document(self, tile: Tile) -> str:
        """The renderer's document showing TILE of the page."""
        if tile == Tile(0, 0, self.width, self.height):
            return self._document
        return raster.tile_document(self._document, tile)


def _extension() -> Any:
    try:
        import quorvel_scores_rs
    except ImportError as error:
        raise Failure(EXTENSION, f"cannot import the extension module: {error}") from None
    return quorvel_scores_rs


def _style_sheet(drawing: Drawing) -> str | None:
    fit = drawing.theme != "plain" or bool(drawing.fonts)
    return picture.theme_style_sheet(drawing.theme, drawing.style_sheet, fit)


def _module_svg(chart_path: str, chart_label: str, drawing: Drawing) -> str:
    module = _extension()
    embed = drawing.note_host is None
    try:
        return str(module.score_to_svg(
            chart_path,
            note_host=picture.EMBED_HOST if embed else drawing.note_host,
            style_sheet=_style_sheet(drawing),
            rebase_json=drawing.rebase.value if drawing.rebase else None,
            lyric_content=drawing.lyric,
            skill=drawing.skill,
            music_meta=drawing.music_meta.value if drawing.music_meta else None,
            target_segment_seconds=drawing.target_segment_seconds,
            generator=drawing.generator,
            note_asset_extension=picture.EMBED_EXT if embed else drawing.note_ext,
            font_paths=list(drawing.font_paths) or None,
            font_dirs=list(drawing.font_dirs) or None,
        ))
    except (KeyboardInterrupt, SystemExit, GeneratorExit):
        raise
    except BaseException as error:  # noqa: BLE001 - the module's InternalError is a BaseException
        raise _failure(error, chart_label, drawing) from None


def _failure(error: BaseException, chart_label: str, drawing: Drawing) -> Failure:
    """The command's failure for an error of the public module, naming the file concerned.

    The public module raises built-in types, so a rebase file's fault is told from the
    chart's by its message, and the internal error by its type's name. Both go away with
    the private module, whose errors have a type per file (ChartError, RebaseError,
    MusicMetaError, TooLargeError, InternalError).
    """
    reason = str(error)
    meta_or_chart = drawing.music_meta.label if drawing.music_meta else chart_label
    if isinstance(error, (UnicodeEncodeError, OSError)):
        # A text that is not valid Unicode (an undecodable file name), or the chart's
        # load failure ("Failed to open score: ...").
        return Failure(chart_label, reason)
    if isinstance(error, ValueError):
        if drawing.rebase is not None and reason.startswith("Invalid rebase JSON"):
            return Failure(drawing.rebase.label, reason)
        return Failure(meta_or_chart, reason)
    if isinstance(error, (TypeError, OverflowError)):
        # Only the contents of the skill/fever data can be of a wrong type here.
        return Failure(meta_or_chart, reason)
    if type(error).__name__ == "InternalError":
        return Failure(chart_label, f"internal check failed: {reason or 'InternalError'}")
    if isinstance(error, Exception):
        return Failure(chart_label, reason or type(error).__name__)
    raise error


def _svg_of(chart: ChartSource, drawing: Drawing) -> str:
    if chart.path is not None:
        return _module_svg(chart.path, chart.label, drawing)
    with tempfile.TemporaryDirectory(prefix="quorvel-scores-") as tmp:
        path = Path(tmp) / "stdin.sus"  # the reader still tells JSON by its content
        path.write_bytes(chart.data or b"")
        return _module_svg(str(path), chart.label, drawing)


def _uri(jacket: Jacket) -> str:
    return jacket if isinstance(jacket, str) else jacket.uri()


def draw(chart: ChartSource, drawing: Drawing) -> Picture:
    """The finished picture of CHART."""
    doc = _svg_of(chart, drawing)
    jacket = drawing.jacket
    if jacket is None:
        jacket = jackets.chart_jacket(picture.jacket_href(doc), chart.folder)
    extra = picture.Embedded(jacket=_uri(jacket), fonts=[font.uri() for font in drawing.fonts],
                             embed_notes=drawing.note_host is None,
                             fit_title=drawing.theme != "plain")
    finished = picture.finish(doc, extra)
    return Picture(tuple(finished.pieces), finished.has_columns, finished)


def raster_page(pic: Picture) -> RasterPage:
    """PIC as the PNG renderer must be given it; raises ``pixels.RasterError``."""
    document = raster.renderer_document(pic._finished)
    width, height = raster.page_size(document)
    return RasterPage(width, height, tuple(raster.column_spans(document)), document)
