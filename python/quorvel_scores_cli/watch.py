"""``quorvel-scores watch CHART``: the picture in a browser, following edits.

The server (page, polling, events) is ``preview.py``; here are the subcommand's
options, its plan and the picture it serves.
"""

from __future__ import annotations

import argparse
import os
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from quorvel_scores_cli import _engine, options, preview
from quorvel_scores_cli.files import STDIN, os_reason
from quorvel_scores_cli.messages import PROG, Failure, UsageError, shown, warn
from quorvel_scores_cli.options import DrawingPlan

DESCRIPTION = (
    "Show the picture of CHART on a page served on 127.0.0.1 and update it "
    "whenever the chart or a side file changes on disk. A chart that fails to read "
    "shows its error on the page until it is fixed. Ctrl-C stops."
)
HOST = "127.0.0.1"
MAX_PORT = 65535


@dataclass(frozen=True)
class WatchPlan:
    chart: str
    port: int  # 0: a free port
    drawing: DrawingPlan
    warnings: tuple[str, ...]


def build_parser(prog: str) -> argparse.ArgumentParser:
    parser = options.new_parser(prog, DESCRIPTION)
    parser.add_argument("charts", nargs=1, metavar="CHART", help="chart file to preview")
    parser.add_argument(
        "--port", type=int, default=0, metavar="N",
        help=f"serve on {HOST}:N (default: a free port; the address is printed)",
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
    return WatchPlan(chart=chart, port=args.port, drawing=drawing, warnings=drawing.warnings)


def _builder(plan: WatchPlan) -> preview.Build:
    """Draws the chart afresh: (the SVG, None) or (None, the one-line error)."""

    def build() -> tuple[bytes | None, str | None]:
        try:
            drawing = options.read_drawing(plan.drawing)
            pic = _engine.draw(_engine.ChartSource.of(plan.chart, plan.drawing.encoding),
                               drawing)
        except Failure as failure:
            return None, failure.text()
        except Exception as error:  # noqa: BLE001 - shown on the page; the preview goes on
            return None, shown(f"{plan.chart}: internal error: {type(error).__name__}: {error}")
        for line in pic.warnings:
            warn(line)
        return pic.text().encode("utf-8"), None

    return build


def run(plan: WatchPlan) -> int:
    """Serve the preview until Ctrl-C; the exit status."""
    for warning in plan.warnings:
        warn(warning)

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
