"""Writing a picture: SVG text, or PNG/JPEG through the ``png`` extra, to a file or to
standard output; a page too large for one image becomes tiles (at most --max-tiles).
Every file is written whole or not at all (``files.write_files``), and never onto a
file the run reads."""

from __future__ import annotations

import functools
from pathlib import Path
from typing import Callable, Iterable, Sequence

from quorvel_scores_cli import _engine, pixels
from quorvel_scores_cli.files import (
    STDOUT_LABEL, input_named, write_bytes_stdout, write_files, write_text_file,
    write_text_stdout)
from quorvel_scores_cli.messages import Failure
from quorvel_scores_cli.pixels import MAX_PIXELS, RasterError, Tile


def _raster_failure(fmt: str, error: RasterError) -> Failure:
    return Failure(f"{fmt.upper()} output", str(error))


def check_format(fmt: str) -> None:
    """Fail now, with the install line, when FMT cannot be written here."""
    if fmt == "svg":
        return
    try:
        pixels.check(fmt)
    except RasterError as error:
        raise _raster_failure(fmt, error) from None


def _raster_page(pic: _engine.Picture, fmt: str,
                 scale: float) -> tuple[_engine.RasterPage, list[Tile]]:
    try:
        page = _engine.raster_page(pic)
        return page, pixels.tile_layout(page.width, page.height, page.columns, scale)
    except RasterError as error:
        raise _raster_failure(fmt, error) from None


def _tile_makers(page: _engine.RasterPage, tiles: Sequence[Tile], fmt: str, scale: float,
                 progress: bool) -> list[Callable[[], bytes]]:
    """Each tile's bytes as a call that waits for it (tiles drawn side by side)."""

    def failing(make: Callable[[], bytes]) -> Callable[[], bytes]:
        def call() -> bytes:
            try:
                return make()
            except RasterError as error:
                raise _raster_failure(fmt, error) from None
        return call

    try:
        makers = pixels.render_tiles(page.document, tiles, scale, fmt, progress)
    except RasterError as error:
        raise _raster_failure(fmt, error) from None
    return [failing(make) for make in makers]


#: The tiles one picture may be cut into unless --max-tiles allows more.
MAX_TILES = 16


def refuse_input(out: str, inputs: Iterable[tuple[str, str]]) -> None:
    """A ``Failure`` when writing OUT would overwrite one of INPUTS ((what, path))."""
    what = input_named(out, inputs)
    if what is not None:
        raise Failure(out, f"not written: it is {what}, an input of this run")


def _check_tiles(out: str, count: int, fmt: str, scale: float, max_tiles: int) -> None:
    if count > max_tiles:
        raise Failure(out, f"the {fmt.upper()} picture would be cut into {count} tiles at "
                      f"--scale {scale:g}, more than {max_tiles}; give --max-tiles {count} to "
                      "write them all, or a smaller --scale", status=2)


def write_picture(pic: _engine.Picture, out: str | None, fmt: str, scale: float,
                  max_tiles: int = MAX_TILES,
                  inputs: Sequence[tuple[str, str]] = (), progress: bool = False) -> str | None:
    """Write PIC to OUT (None: standard output) as FMT; a note when it was cut into tiles.

    More than MAX_TILES tiles, or a tile onto one of INPUTS, is a ``Failure`` and nothing
    is written. PROGRESS: a bar on standard error while a PNG takes more than a second."""
    if fmt == "svg":
        if out is None:
            write_text_stdout(pic.pieces)
        else:
            write_text_file(out, pic.pieces)
        return None
    page, tiles = _raster_page(pic, fmt, scale)
    if out is None:
        if len(tiles) > 1:
            raise Failure(STDOUT_LABEL, f"the picture is too large for one {fmt.upper()} "
                          "image; give -o FILE to write it as tiles")
        write_bytes_stdout(_tile_makers(page, tiles, fmt, scale, progress)[0]())
        return None
    _check_tiles(out, len(tiles), fmt, scale, max_tiles)
    names = pixels.tile_names(out, len(tiles))
    for name in names:
        refuse_input(name, inputs)

    makers = _tile_makers(page, tiles, fmt, scale, progress)
    write_files([(name, functools.partial(lambda make: (make(),), make))
                 for name, make in zip(names, makers)])
    if len(tiles) == 1:
        return None
    return (f"{out}: the page is {page.width * scale:.0f} x {page.height * scale:.0f} pixels, "
            f"more than {MAX_PIXELS:,} in one image; written as {len(tiles)} tiles, "
            f"{Path(names[0]).name} to {Path(names[-1]).name}")


def no_notes_warning(chart_label: str, pic: _engine.Picture) -> str | None:
    if pic.has_notes:
        return None
    if pic.note_count:
        # The page's bars end at the last note's bar, rounded up: a note at bar 0 ends them
        # before the first.
        return (f"{chart_label}: every note lies at bar 0, where the page has no bar to "
                "show it; the picture shows only the header")
    return f"{chart_label}: the chart has no notes; the picture shows only the header"
