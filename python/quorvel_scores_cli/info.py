"""``quorvel-scores info CHART``: a chart's facts, as aligned text or one JSON object."""

from __future__ import annotations

import argparse
import json
from dataclasses import dataclass

from quorvel_scores_cli import _engine, options
from quorvel_scores_cli.charts import NOTE_KINDS, ChartFacts
from quorvel_scores_cli.files import write_text_stdout
from quorvel_scores_cli.messages import shown, warn

DESCRIPTION = (
    "Print the facts of CHART (.sus or chart JSON; '-' reads standard input): title and "
    "header, length, tempos, note counts by kind, combo, notes per second, bars, events."
)
EPILOG = "A chart that cannot be read is one error line naming its place; exit status 1."


@dataclass(frozen=True)
class InfoPlan:
    chart: str
    json: bool


def build_parser(prog: str) -> argparse.ArgumentParser:
    parser = options.new_parser(prog, DESCRIPTION, EPILOG)
    parser.add_argument("charts", nargs=1, metavar="CHART", help="the chart file; '-' for "
                        "standard input")
    parser.add_argument("--json", action="store_true",
                        help="print one JSON object (its keys are listed in docs/cli.md)")
    return parser


def make_plan(args: argparse.Namespace) -> InfoPlan:
    """The plan of the parsed ARGS (left as they are)."""
    return InfoPlan(args.charts[0], args.json)


def clock(seconds: float) -> str:
    """SECONDS as minutes and seconds to a tenth: ``2:03.5``."""
    tenths = round(seconds * 10)
    minutes, rest = divmod(tenths, 600)
    return f"{minutes}:{rest // 10:02d}.{rest % 10}"


def number(value: float) -> str:
    """VALUE with up to three decimals, no trailing zeros: ``150``, ``145.5``."""
    return f"{value:.3f}".rstrip("0").rstrip(".")


def _tempo(facts: ChartFacts) -> str:
    bpm = facts.bpm
    if bpm.min == bpm.max:
        return number(bpm.start)
    return f"{number(bpm.start)} ({number(bpm.min)}–{number(bpm.max)}, main {number(bpm.main)})"


def text(facts: ChartFacts) -> list[str]:
    """FACTS as aligned lines of text."""
    notes = facts.notes
    kinds = ", ".join(f"{kind.replace('_', ' ')} {getattr(notes, kind)}" for kind in NOTE_KINDS)
    rows = [
        ("title", facts.title), ("subtitle", facts.subtitle), ("artist", facts.artist),
        ("designer", facts.designer), ("difficulty", facts.difficulty), ("level", facts.level),
        ("length", clock(facts.length_seconds)), ("duration", clock(facts.duration_seconds)),
        ("bpm", _tempo(facts)),
        ("notes", f"{notes.total} ({kinds})"),
        ("combo", str(facts.combo)),
        ("nps", f"peak {facts.nps.peak} at {clock(facts.nps.peak_at_seconds)}, "
                f"average {number(facts.nps.average)}"),
        ("bars", str(facts.bars)),
        ("events", f"skill {facts.events.skill}, fever {facts.events.fever}"),
    ]
    width = max(len(name) for name, _ in rows)
    return [shown(f"{name:<{width}}  {'-' if value is None else value}") for name, value in rows]


def run(plan: InfoPlan) -> int:
    """Print the facts as PLAN says; the exit status (a ``Failure`` is left to the caller)."""
    found, warnings = _engine.facts(_engine.ChartSource.of(plan.chart))
    for warning in warnings:
        warn(warning)
    facts = ChartFacts.from_dict(found)
    if plan.json:
        lines = [json.dumps(facts.to_dict(), ensure_ascii=False, indent=2)]
    else:
        lines = text(facts)
    try:
        write_text_stdout(line + "\n" for line in lines)
    except BrokenPipeError:
        return 1
    return 0
