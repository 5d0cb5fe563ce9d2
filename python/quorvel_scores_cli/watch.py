"""``quorvel-scores watch CHART``: the picture in a browser, following edits.

The server (page, polling, events) is ``preview.py``; here are the subcommand's
options, its plan and the picture it serves.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from quorvel_scores_cli import _engine, jackets, options, preview
from quorvel_scores_cli.files import STDIN, os_reason
from quorvel_scores_cli.messages import PROG, Failure, UsageError, shown, warn
from quorvel_scores_cli.options import DrawingPlan

DESCRIPTION = (
    "Show the picture of CHART on a page served on 127.0.0.1 and update it "
    "whenever the chart or a side file changes on disk. A chart that fails to read "
    "shows its error on the page until it is fixed. The page plays the chart's song "
    "with a playhead over the picture and lists the check's findings. Ctrl-C stops."
)
HOST = "127.0.0.1"
MAX_PORT = 65535


@dataclass(frozen=True)
class WatchPlan:
    chart: str
    port: int  # 0: a free port
    drawing: DrawingPlan
    warnings: tuple[str, ...]
    music: str | None = None  # --music: None for the chart's own song (#WAVE)
    offset: float | None = None  # --offset: None for the chart's #WAVEOFFSET


def build_parser(prog: str) -> argparse.ArgumentParser:
    parser = options.new_parser(prog, DESCRIPTION)
    parser.add_argument("charts", nargs=1, metavar="CHART", help="chart file to preview")
    parser.add_argument(
        "--port", type=int, default=0, metavar="N",
        help=f"serve on {HOST}:N (default: a free port; the address is printed)",
    )
    song = parser.add_argument_group("song")
    song.add_argument(
        "--music", metavar="FILE",
        help="the song the page plays with the chart (default: the file the chart names "
        "with #WAVE, when it lies in the chart's folder)",
    )
    song.add_argument(
        "--offset", metavar="SECONDS", type=float,
        help="where the chart's start lies in the song, in seconds (default: the chart's "
        "#WAVEOFFSET, else 0)",
    )
    options.add_drawing_options(parser)
    return parser


def make_plan(args: argparse.Namespace,
              is_dir: Callable[[str], bool] = os.path.isdir) -> WatchPlan:
    """The plan of the parsed ARGS (left as they are), or ``UsageError``."""
    drawing = options.plan_drawing(args, args.charts)
    options.check_one_chart(args.charts, is_dir)
    chart = args.charts[0]
    if chart == STDIN:
        raise UsageError("standard input ('-') cannot be watched: name a chart file")
    if not 0 <= args.port <= MAX_PORT:
        raise UsageError(f"argument --port: must be between 0 and {MAX_PORT}")
    if args.music == STDIN:
        raise UsageError("argument --music: standard input ('-') cannot be played: name a file")
    if args.offset is not None and not math.isfinite(args.offset):
        raise UsageError("argument --offset: must be a finite number of seconds")
    return WatchPlan(chart=chart, port=args.port, drawing=drawing, warnings=drawing.warnings,
                     music=args.music, offset=args.offset)


def _diagnostics(plan: WatchPlan) -> list[dict[str, object]]:
    """The check's findings of the chart, each with the bar its line places notes at
    (None when it places none); none when the chart cannot be checked."""
    try:
        chart = _engine.ChartSource.of(plan.chart, plan.drawing.encoding)
        found = _engine.check(chart)
    except Failure:
        return []
    bars = _engine.line_bars(chart) if found else {}
    return [{"line": line, "column": column, "severity": severity, "code": code,
             "message": message, "bar": bars.get(line)}
            for line, column, severity, code, message in found]


class _Song:
    """Which song the page plays, and the one warning about the chart's own not being used."""

    def __init__(self, plan: WatchPlan) -> None:
        self._plan = plan
        self._told: set[str] = set()

    def of(self, pic: _engine.Picture) -> tuple[preview.Song | None, float, str]:
        """The song, the offset and a note for the page (empty when the song is found)."""
        wave, wave_offset = _engine.song(pic)
        offset = self._plan.offset if self._plan.offset is not None else (wave_offset or 0.0)
        if self._plan.music is not None:
            return preview.Song(self._plan.music), offset, ""
        if not wave:
            return None, offset, "no song: the chart names none (#WAVE); give one with --music FILE"
        path, why = jackets.file_inside(wave, Path(self._plan.chart).parent)
        if why is not None:
            # Refused as a jacket would be: said once on the terminal too.
            text = f'{self._plan.chart}: the song it names, "{wave}", is not played: {why}'
            if text not in self._told:
                self._told.add(text)
                warn(text)
        elif path is None or not os.path.isfile(path):
            why = "no such file"
        if why is not None or path is None:
            return None, offset, f'no song: "{wave}" is not played ({why}); give one with --music FILE'
        return preview.Song(path, chart_own=True), offset, ""


def _builder(plan: WatchPlan) -> preview.Build:
    """Draws the chart afresh: the SVG or the one-line error, and the page's details."""
    songs = _Song(plan)

    def build() -> preview.Built:
        details: dict[str, object] = {}
        try:
            drawing = options.read_drawing(plan.drawing)
            pic = _engine.draw(_engine.ChartSource.of(plan.chart, plan.drawing.encoding),
                               drawing)
            found = _engine.preview_map(pic)
            song, offset, note = songs.of(pic)
        except Failure as failure:
            details["diagnostics"] = _diagnostics(plan)
            return preview.Built(None, failure.text(), json.dumps(details).encode())
        except Exception as error:  # noqa: BLE001 - shown on the page; the preview goes on
            return preview.Built(
                None, shown(f"{plan.chart}: internal error: {type(error).__name__}: {error}"))
        for line in pic.warnings:
            warn(line)
        # JSON numbers are doubles: the 64-bit digests go as text.
        details.update(map={key: found[key] for key in
                            ("width", "height", "time_height", "lanes", "segments", "bars")},
                       notes=found["notes"], digests=[f"{d:016x}" for d in found["digests"]],
                       offset=offset, song=song is not None, song_note=note,
                       diagnostics=_diagnostics(plan))
        return preview.Built(pic.text().encode("utf-8"), None, json.dumps(details).encode(), song)

    return build


def run(plan: WatchPlan) -> int:
    """Serve the preview until Ctrl-C; the exit status."""
    for warning in plan.warnings:
        warn(warning)
    if plan.music is not None and not os.path.isfile(plan.music):
        warn(f"{plan.music}: the song cannot be played: not a file; the playhead runs on its own clock")

    def announce(url: str) -> None:
        print(shown(f"{PROG}: previewing {plan.chart} at {url} (Ctrl-C stops)"), flush=True)

    def watched() -> list[str]:
        return options.watched_paths(plan.chart, plan.drawing.files)

    try:
        preview.serve(_builder(plan), watched, Path(plan.chart).name, plan.port, announce)
    except OSError as error:
        raise Failure(f"{HOST}:{plan.port}", os_reason(error)) from None
    except KeyboardInterrupt:
        print(f"{PROG}: preview stopped", file=sys.stderr)
    return 0
