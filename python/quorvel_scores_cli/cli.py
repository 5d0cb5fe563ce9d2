"""The command line: the subcommands, and the flow parse -> plan -> run.

A subcommand is a module registered in ``SUBCOMMANDS`` and imported only when chosen
(``subcommand``): it builds its parser, turns the parsed arguments into a plan (never
changing them; a ``UsageError`` for options that cannot go together) and runs the
plan. ``quorvel-scores CHART ...`` is short for ``quorvel-scores render CHART ...``.
"""

from __future__ import annotations

import argparse
import importlib
import sys
from typing import Any, Protocol, Sequence, cast

from quorvel_scores_cli.messages import PROG, Failure, UsageError, report


class Subcommand(Protocol):
    def build_parser(self, prog: str) -> argparse.ArgumentParser: ...

    def make_plan(self, args: argparse.Namespace) -> Any: ...

    def run(self, plan: Any) -> int: ...


# Each subcommand's module: a run imports the one it runs (the preview's server is no
# cost of a render).
SUBCOMMANDS: dict[str, str] = {
    "render": "quorvel_scores_cli.render",
    "watch": "quorvel_scores_cli.watch",
    "check": "quorvel_scores_cli.check",
    "info": "quorvel_scores_cli.info",
}
DEFAULT = "render"


def subcommand(name: str) -> Subcommand:
    """The subcommand NAME (a key of SUBCOMMANDS)."""
    return cast(Subcommand, importlib.import_module(SUBCOMMANDS[name]))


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
    command = subcommand(name)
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
