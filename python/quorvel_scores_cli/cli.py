"""The command line: the subcommands, and the flow parse -> plan -> run.

A subcommand is a module registered in ``SUBCOMMANDS``: it builds its parser, turns
the parsed arguments into a plan (never changing them; a ``UsageError`` for options
that cannot go together) and runs the plan. ``quorvel-scores CHART ...`` is short for
``quorvel-scores render CHART ...``.
"""

from __future__ import annotations

import argparse
import sys
from typing import Any, Protocol, Sequence

from quorvel_scores_cli import check, info, render, watch
from quorvel_scores_cli.messages import PROG, Failure, UsageError, report


class Subcommand(Protocol):
    def build_parser(self, prog: str) -> argparse.ArgumentParser: ...

    def make_plan(self, args: argparse.Namespace) -> Any: ...

    def run(self, plan: Any) -> int: ...


SUBCOMMANDS: dict[str, Subcommand] = {
    "render": render,
    "watch": watch,
    "check": check,
    "info": info,
}
DEFAULT = "render"


def _chosen(arguments: list[str]) -> tuple[str, str, list[str]]:
    """(subcommand, its program name in messages, its arguments)."""
    first = arguments[0] if arguments else None
    if first in SUBCOMMANDS:
        return first, f"{PROG} {first}", arguments[1:]
    return DEFAULT, PROG, arguments


def main(argv: Sequence[str] | None = None) -> int:
    """Run the program with ``argv`` (default: the process arguments); return the exit status."""
    arguments = list(argv) if argv is not None else sys.argv[1:]
    name, prog, rest = _chosen(arguments)
    command = SUBCOMMANDS[name]
    parser = command.build_parser(prog)
    args = parser.parse_args(rest)
    try:
        plan = command.make_plan(args)
    except UsageError as error:
        parser.error(error.message)
    try:
        return command.run(plan)
    except Failure as failure:
        report(failure)
        return failure.status
