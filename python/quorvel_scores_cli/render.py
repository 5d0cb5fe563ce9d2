"""``quorvel-scores [render] CHART ...``: the picture of one chart, or of many (--out-dir)."""

from __future__ import annotations

import argparse
import os
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Callable, Sequence

from quorvel_scores_cli import _engine, batch, options, output, pixels
from quorvel_scores_cli.files import STDIN, label
from quorvel_scores_cli.messages import PROG, Failure, UsageError, shown, warn
from quorvel_scores_cli.options import DrawingPlan
from quorvel_scores_cli.output import MAX_TILES

DESCRIPTION = (
    "Render a rhythm-game chart (a .sus file or a chart JSON file) as one SVG "
    "picture of the whole chart, optionally re-timed with a rebase description "
    "and with lyrics beside the lanes. With --out-dir, render many charts at once."
)
EPILOG = (
    "The picture is self-contained: the note art and the jacket are embedded, so "
    "it shows without a network and inside <img>. '-' reads a file from standard "
    "input (one at a time). Errors are reported on one line naming the file; the "
    "exit status is 1 for a failure (in a batch: any chart failed or was skipped) and 2 for a "
    "usage error. 'quorvel-scores watch CHART [options]' shows the picture in a "
    "browser and follows edits (see 'quorvel-scores watch --help')."
)
MAX_SCALE = 64


@dataclass(frozen=True)
class RenderPlan:
    """What to render, to where, in which format."""

    charts: tuple[str, ...]
    output: str | None  # None: standard output (also for '-o -')
    out_dir: str | None  # a batch: every chart into this folder
    jobs: int | None
    format: str  # "svg", "png" or "jpg"
    scale: float
    drawing: DrawingPlan
    warnings: tuple[str, ...]
    max_tiles: int = MAX_TILES


def _version() -> str:
    from importlib import metadata  # with email and zipfile: only for --version

    try:
        return metadata.version("quorvel-scores-rs")
    except metadata.PackageNotFoundError:
        return "unknown"


class _VersionAction(argparse.Action):
    """--version: the installed version, looked up only when asked for."""

    def __init__(self, option_strings: Sequence[str], dest: str = argparse.SUPPRESS,
                 default: Any = argparse.SUPPRESS, help: str = "show program's version number and exit") -> None:
        super().__init__(option_strings, dest=dest, default=default, nargs=0, help=help)

    def __call__(self, parser: argparse.ArgumentParser, namespace: argparse.Namespace,
                 values: Any, option_string: str | None = None) -> None:
        sys.stdout.write(f"{PROG} {_version()}\n")
        parser.exit()


def build_parser(prog: str) -> argparse.ArgumentParser:
    parser = options.new_parser(prog, DESCRIPTION, EPILOG)
    parser.add_argument("--version", action=_VersionAction)
    parser.add_argument(
        "charts", nargs="+", metavar="CHART",
        help="chart file to render (.sus or chart JSON; '-' for standard input); with "
        "--out-dir any number of charts and folders (a folder stands for its .sus and "
        ".json files)",
    )
    _add_output_options(parser)
    options.add_drawing_options(parser)
    return parser


def _add_output_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "-o", "--output", metavar="OUT",
        help="write the picture to OUT instead of standard output ('-' also means "
        "standard output): SVG, or PNG/JPEG for OUT ending in .png, .jpg or .jpeg; the "
        "file is written only when rendering succeeded",
    )
    parser.add_argument(
        "--out-dir", metavar="DIR",
        help="render every CHART to DIR/NAME.svg (.png, .jpg with --format), in "
        "parallel; a failing chart is reported and skipped, and the exit status is 1 if "
        "any failed",
    )
    parser.add_argument(
        "-j", "--jobs", type=int, metavar="N",
        help="with --out-dir: render N charts at a time (default: one per processor)",
    )
    parser.add_argument(
        "--format", choices=pixels.FORMATS,
        help="svg, png or jpg (default: from the extension of OUT, else svg). PNG and "
        f"JPEG need the renderer: {pixels.INSTALL}",
    )
    parser.add_argument(
        "--scale", type=float, default=1.0, metavar="S",
        help="PNG/JPEG: pixels per SVG unit (default 1; 2 for a sharper picture). A page "
        f"of more than {pixels.MAX_PIXELS:,} pixels is written as tiles OUT-1.png, "
        "OUT-2.png, ... cut between columns",
    )
    parser.add_argument(
        "--max-tiles", type=int, default=None, metavar="N",
        help=f"PNG/JPEG: write up to N tiles (default {output.MAX_TILES}); a picture that "
        "would need more is refused",
    )


def _format(args: argparse.Namespace, to_terminal: Callable[[], bool]) -> str:
    suffix = Path(args.output).suffix.lower() if args.output not in (None, "-") else ""
    implied = pixels.SUFFIX_FORMATS.get(suffix)
    if args.format is not None and implied is not None and implied != args.format:
        raise UsageError(f"argument --format: {args.format} does not match the extension of "
                         f"-o {args.output!r} ({implied}); give one, or make them agree")
    fmt: str = args.format or implied or "svg"
    if fmt != "svg" and args.note_host is not None:
        raise UsageError(f"argument --note-host: not allowed with {fmt.upper()} output "
                         "(the picture must embed the note art)")
    if fmt != "svg" and args.output in (None, "-") and args.out_dir is None and to_terminal():
        raise UsageError(f"{fmt.upper()} output is binary and standard output is a terminal: "
                         "give -o FILE, or redirect standard output")
    return fmt


def _check_batch(args: argparse.Namespace, drawing: DrawingPlan) -> None:
    refused = ["-o/--output"] if args.output is not None else []
    refused += [side.flag for side, _ in drawing.files.given() if side.one_chart]
    if refused:
        raise UsageError(f"argument {refused[0]}: not allowed with argument --out-dir "
                         "(it belongs to one chart)")
    if STDIN in args.charts:
        raise UsageError("standard input ('-') cannot be a chart with --out-dir")


def _no_effect(args: argparse.Namespace, fmt: str) -> tuple[str, ...]:
    warnings = []
    if args.jobs is not None and args.out_dir is None:
        warnings.append("--jobs has no effect without --out-dir")
    if args.scale != 1.0 and fmt == "svg":
        warnings.append("--scale has no effect on SVG output")
    if fmt != "svg" and (args.font_path or args.font_dir):
        warnings.append("--font-path and --font-dir apply to the SVG picture; the PNG/JPEG "
                        "uses the fonts installed on this system")
    if args.max_tiles is not None and fmt == "svg":
        warnings.append("--max-tiles has no effect on SVG output")
    return tuple(warnings)


def _stdout_is_terminal() -> bool:
    return sys.stdout.isatty()


def make_plan(args: argparse.Namespace,
              is_dir: Callable[[str], bool] = os.path.isdir,
              to_terminal: Callable[[], bool] = _stdout_is_terminal) -> RenderPlan:
    """The plan of the parsed ARGS (left as they are), or ``UsageError``."""
    drawing = options.plan_drawing(args, args.charts)
    if args.jobs is not None and args.jobs < 1:
        raise UsageError("argument -j/--jobs: must be at least 1")
    if not (0 < args.scale <= MAX_SCALE):
        raise UsageError(f"argument --scale: must be above 0 and at most {MAX_SCALE}")
    if args.max_tiles is not None and args.max_tiles < 1:
        raise UsageError("argument --max-tiles: must be at least 1")
    fmt = _format(args, to_terminal)
    if args.out_dir is not None:
        _check_batch(args, drawing)
    else:
        options.check_one_chart(args.charts, is_dir)
    return RenderPlan(
        charts=tuple(args.charts), output=None if args.output in (None, "-") else args.output,
        out_dir=args.out_dir, jobs=args.jobs, format=fmt, scale=args.scale, drawing=drawing,
        warnings=drawing.warnings + _no_effect(args, fmt),
        max_tiles=args.max_tiles or output.MAX_TILES,
    )


def inputs(plan: RenderPlan) -> list[tuple[str, str]]:
    """Every file the run reads, as (what it is, its path): no output may replace one."""
    found = [("a chart", chart) for chart in plan.charts if chart != STDIN]
    found += [(f"the {side.flag} file", path) for side, given in plan.drawing.files.given()
              for path in side.watched(given) if path != STDIN]  # a folder: its files
    return found


def _render_one(plan: RenderPlan, drawing: _engine.Drawing) -> int:
    chart = plan.charts[0]
    read = inputs(plan)
    if plan.output is not None:
        output.refuse_input(plan.output, read)
    pic = _engine.draw(_engine.ChartSource.of(chart, plan.drawing.encoding), drawing)
    for line in pic.warnings:
        warn(line)
    empty = output.no_notes_warning(label(chart), pic)
    if empty:
        warn(empty)
    try:
        tiled = output.write_picture(pic, plan.output, plan.format, plan.scale,
                                     plan.max_tiles, read, progress=sys.stderr.isatty())
    except BrokenPipeError:
        return 1
    if tiled:
        warn(tiled)
    return 0


def run(plan: RenderPlan) -> int:
    """Render as PLAN says; the exit status (a ``Failure`` is left to the caller)."""
    try:
        for warning in plan.warnings:
            warn(warning)
        output.check_format(plan.format)
        if plan.format == "png":
            pixels.start_workers()
        drawing = options.read_drawing(plan.drawing)
        if plan.out_dir is not None:
            return batch.run_batch(plan.charts, plan.out_dir, drawing, batch.Job(
                plan.format, plan.scale, plan.max_tiles, plan.drawing.encoding,
                tuple(inputs(plan))), plan.jobs)
        return _render_one(plan, drawing)
    except Failure:
        raise
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return 130
    except Exception as error:  # noqa: BLE001 - one line, never a traceback
        print(shown(f"{PROG}: internal error: {type(error).__name__}: {error}"), file=sys.stderr)
        return 1
