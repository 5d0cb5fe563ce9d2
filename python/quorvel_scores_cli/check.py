"""``quorvel-scores check CHART ...``: what is wrong in charts, one finding a line."""

from __future__ import annotations

import argparse
import json
from dataclasses import asdict, dataclass

from quorvel_scores_cli import _engine, batch, options
from quorvel_scores_cli.charts import Diagnostic, diagnostics
from quorvel_scores_cli.files import STDIN, label, write_text_stdout
from quorvel_scores_cli.messages import Failure, UsageError, report, shown

DESCRIPTION = (
    "Check charts (.sus or chart JSON files; a folder stands for its chart files; '-' "
    "reads one from standard input) and print each finding as "
    "FILE:LINE:COLUMN: error|warning: MESSAGE [CODE], in file order."
)
EPILOG = (
    "The exit status is 1 when a chart has an error (with --strict also a warning) or "
    "cannot be read, else 0; 2 for a usage error."
)
FORMATS = ("text", "json")


@dataclass(frozen=True)
class CheckPlan:
    charts: tuple[str, ...]
    strict: bool
    format: str  # "text" or "json"


def build_parser(prog: str) -> argparse.ArgumentParser:
    parser = options.new_parser(prog, DESCRIPTION, EPILOG)
    parser.add_argument("charts", nargs="+", metavar="CHART",
                        help="chart file or folder to check; '-' for standard input")
    parser.add_argument("--strict", action="store_true",
                        help="a warning fails the check too (exit status 1)")
    parser.add_argument("--format", choices=FORMATS, default="text",
                        help="text (default): one finding a line; json: one JSON list of "
                        "objects with file, line, column, severity, code, message")
    return parser


def make_plan(args: argparse.Namespace) -> CheckPlan:
    """The plan of the parsed ARGS (left as they are), or ``UsageError``."""
    if args.charts.count(STDIN) > 1:
        raise UsageError("standard input ('-') can be read only once")
    return CheckPlan(tuple(args.charts), args.strict, args.format)


def line(diagnostic: Diagnostic) -> str:
    """DIAGNOSTIC as one line of text, its control characters escaped."""
    return shown(str(diagnostic))


def _fails(diagnostic: Diagnostic, strict: bool) -> bool:
    return diagnostic.severity == "error" or strict


def run(plan: CheckPlan) -> int:
    """Check as PLAN says; the exit status."""
    failed = False
    found: list[Diagnostic] = []
    for chart in batch.chart_files(plan.charts):
        try:
            source = _engine.ChartSource.of(chart)
            these = diagnostics(label(chart), source)
        except Failure as failure:
            report(failure)
            failed = True
            continue
        failed = failed or any(_fails(d, plan.strict) for d in these)
        if plan.format == "text" and these:
            try:
                write_text_stdout(line(d) + "\n" for d in these)
            except BrokenPipeError:
                return 1
        found += these
    if plan.format == "json":
        try:
            write_text_stdout([json.dumps([asdict(d) for d in found], indent=2) + "\n"])
        except BrokenPipeError:
            return 1
    return 1 if failed else 0



