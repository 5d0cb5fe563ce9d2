"""The command's picture from Python: ``picture(chart, **options)``.

The same picture ``quorvel-scores CHART [options]`` writes, made the same way: the
keyword arguments are the command's drawing options (declared once, in ``options.py``
and ``render.py``), turned into its command line and planned, read and drawn as the
render subcommand does; an option added to the command is an argument here too.
"""

from __future__ import annotations

import argparse
import os
import warnings
from typing import Any, Literal, NoReturn, overload

from quorvel_scores_cli import _engine, pixels, render
from quorvel_scores_cli import options as drawing_options
from quorvel_scores_cli.messages import PROG, Failure, UsageError

__all__ = ["picture", "PictureError", "PictureWarning"]

#: The render subcommand's arguments that are no drawing option: where the picture goes.
_NOT_OPTIONS = frozenset({"help", "version", "charts", "output", "out_dir", "jobs", "format",
                          "max_tiles"})
#: The name a chart given as text or as a Score has in messages.
TEXT_LABEL = "<text>"
SCORE_LABEL = "<Score>"


class PictureError(ValueError):
    """The picture could not be made: ``file`` is the chart or side file concerned (for a
    chart with an error ``PATH:LINE:COLUMN``), ``reason`` says why."""

    def __init__(self, file: str, reason: str) -> None:
        super().__init__(f"{file}: {reason}")
        self.file = file
        self.reason = reason


class PictureWarning(UserWarning):
    """What the command would warn about: a font missing for some characters, an option
    without effect, a jacket not used, a chart read as Shift-JIS, ..."""


def _usage(message: str) -> NoReturn:
    raise ValueError(message)


def _parser() -> argparse.ArgumentParser:
    """The render subcommand's parser, raising ``ValueError`` instead of exiting."""
    parser = render.build_parser(PROG)
    parser.error = _usage  # type: ignore[method-assign]
    return parser


def _option_actions() -> dict[str, argparse.Action]:
    return {action.dest: action for action in render.build_parser(PROG)._actions
            if action.dest not in _NOT_OPTIONS and action.option_strings}


def _command_line(given: dict[str, Any]) -> list[str]:
    """GIVEN (option name -> value) as the command's options."""
    actions = _option_actions()
    line = []
    for name, value in given.items():
        action = actions.get(name)
        if action is None:
            raise TypeError(f"picture() got an unexpected keyword argument {name!r}")
        flag = max(action.option_strings, key=len)
        if action.nargs == 0:  # a switch
            if value:
                line.append(flag)
            continue
        if value is None:
            continue
        repeated = isinstance(action, argparse._AppendAction)
        values = value if repeated and not isinstance(value, (str, bytes, os.PathLike)) else [value]
        for one in values:
            text = os.fspath(one) if isinstance(one, os.PathLike) else str(one)
            line.append(f"{flag}={text}")
    return line


def _source(chart: Any, text: str | None, encoding: str | None) -> _engine.ChartSource:
    if (chart is None) == (text is None):
        raise TypeError("picture() takes a chart (a path or a quorvel_scores_rs.Score) or text=, "
                        "one of them")
    if text is not None:
        return _engine.ChartSource(TEXT_LABEL, None, text.encode("utf-8"), None)
    if isinstance(chart, (str, os.PathLike)):
        path = os.fspath(chart)
        if not isinstance(path, str):
            raise TypeError("a chart path must be a str or an os.PathLike giving one")
        return _engine.ChartSource.of(path, encoding)
    return _engine.ChartSource(SCORE_LABEL, None, None, None, score=chart)


def _pixels(pic: _engine.Picture, fmt: str, scale: float) -> bytes:
    try:
        pixels.check(fmt)
        page = _engine.raster_page(pic)
        tiles = pixels.tile_layout(page.width, page.height, page.columns, scale)
        if len(tiles) > 1:
            raise PictureError(f"{fmt.upper()} output", f"the picture is too large for one image "
                               f"at scale {scale:g} ({len(tiles)} tiles); give a smaller scale")
        return pixels.rasterize(page.document(tiles[0]), scale, fmt)
    except pixels.RasterError as error:
        raise PictureError(f"{fmt.upper()} output", str(error)) from None


@overload
def picture(chart: str | os.PathLike[str] | Any = None, *, text: str | None = None,
            format: Literal["svg"] = "svg", **options: Any) -> str: ...
@overload
def picture(chart: str | os.PathLike[str] | Any = None, *, text: str | None = None,
            format: Literal["png", "jpg"], **options: Any) -> bytes: ...
def picture(chart: str | os.PathLike[str] | Any = None, *, text: str | None = None,
            format: str = "svg", **options: Any) -> str | bytes:
    """The picture ``quorvel-scores`` makes of a chart: the finished SVG as a str, or with
    ``format="png"`` (or ``"jpg"``) the image's bytes (the ``png`` extra).

    CHART is a chart file's path (str or os.PathLike), or a ``quorvel_scores_rs.Score``
    (drawn as it is now); or give the chart's text as ``text=``. OPTIONS are the
    command's drawing options by their long names, dashes as underscores, each a value
    as on the command line: files as paths, switches as ``True``, the repeatable ones
    (``font_path``, ``font_dir``) as a path or a list of paths. They are listed below.

    Raises ``PictureError`` (a ``ValueError``) naming the file a failure concerns,
    ``ValueError`` for options that do not go together and ``TypeError`` for an unknown
    one; what the command warns about is a ``PictureWarning``.
    """
    line = [*_command_line(options), f"--format={format}"]
    try:
        args = _parser().parse_args([*line, "--", "-"])
    except ValueError as error:
        raise ValueError(f"picture(): {error}") from None
    try:
        source = _source(chart, text, args.encoding)
        args.charts = [source.label]
        plan = render.make_plan(args, is_dir=lambda _: False, to_terminal=lambda: False)
        drawing = drawing_options.read_drawing(plan.drawing)
        pic = _engine.draw(source, drawing)
    except UsageError as error:
        raise ValueError(f"picture(): {error.message}") from None
    except Failure as failure:
        raise PictureError(failure.subject, failure.reason) from None
    for warning in (*plan.warnings, *pic.warnings):
        warnings.warn(warning, PictureWarning, stacklevel=2)
    if plan.format == "svg":
        return pic.svg
    return _pixels(pic, plan.format, plan.scale)


def _options_help() -> str:
    lines = ["", "Options (the command's, see ``quorvel-scores --help``):", ""]
    for name, action in _option_actions().items():
        lines.append(f"``{name}``: {' '.join((action.help or '').split())}")
    return "\n".join(lines)


if picture.__doc__ is not None:
    picture.__doc__ += _options_help()
