"""What a chart author asks of a chart, from Python: its findings and its facts.

``check_chart(path)`` lists what the chart check finds (the same as
``quorvel-scores check``); ``chart_facts(path)`` gives the chart's facts (the same as
``quorvel-scores info --json``). Both read the file as the command does: UTF-8, or
Shift-JIS when it is not UTF-8 but decodes so.
"""

from __future__ import annotations

import os
from dataclasses import asdict, dataclass
from typing import Any, Mapping

from quorvel_scores_cli import _engine
from quorvel_scores_cli.messages import Failure

__all__ = ["Bpm", "ChartFacts", "ChartReadError", "Diagnostic", "Events", "NoteCounts", "Nps",
           "check_chart", "chart_facts"]


class ChartReadError(ValueError):
    """The chart could not be read: no such file, or a chart with an error.

    ``file`` is the chart's name; ``reason`` says why, for a chart with an error in the
    form ``error: MESSAGE [CODE]`` with ``file`` as ``PATH:LINE:COLUMN``.
    """

    def __init__(self, file: str, reason: str) -> None:
        super().__init__(f"{file}: {reason}")
        self.file = file
        self.reason = reason


@dataclass(frozen=True)
class Diagnostic:
    """One finding of the chart check, at a place in the chart's text."""

    file: str  #: the chart's path, as given
    line: int  #: from 1
    column: int  #: from 1
    severity: str  #: "error" (the chart cannot be drawn as meant) or "warning"
    code: str  #: the finding's stable code, e.g. for filtering
    message: str  #: what is wrong, one line

    def __str__(self) -> str:
        return f"{self.file}:{self.line}:{self.column}: {self.severity}: {self.message} [{self.code}]"


@dataclass(frozen=True)
class Bpm:
    """The chart's tempos, in beats per minute."""

    start: float  #: at bar 0
    min: float  #: over the tempos in effect from bar 0 to the last note
    max: float
    main: float  #: the one held longest in time up to the last note (the first on a tie)


@dataclass(frozen=True)
class NoteCounts:
    """How many notes of each kind the chart has; each note counts in exactly one kind.

    ``guide``: a guide step; ``slide_start``/``slide_end``: a slide step of type start/end;
    ``slide_relay``: any other slide step (visible, invisible and untyped relays);
    ``flick``: a directional note standing on its own (not under a slide step);
    ``trace``: a tap of a trace type (ordinary or critical); ``critical``: a critical tap
    that is no trace; ``tap``: any other tap (hidden ones and unnamed types too);
    ``total``: their sum.
    """

    tap: int
    critical: int
    flick: int
    trace: int
    slide_start: int
    slide_end: int
    slide_relay: int
    guide: int
    total: int


@dataclass(frozen=True)
class Nps:
    """Notes per second, over the notes that count in the combo."""

    peak: int  #: the most that fall in one window [t, t + 1 s) starting at a note
    peak_at_seconds: float  #: that window's start (the first such), seconds from bar 0
    average: float  #: the combo over ``length_seconds`` (0 when that is 0)


@dataclass(frozen=True)
class Events:
    """How many events of each kind the chart has."""

    skill: int  #: skill events
    fever: int  #: fever chances (fevers begun)


@dataclass(frozen=True)
class ChartFacts:
    """A chart's facts: its header, lengths, tempos, note counts, density, bars and events."""

    title: str | None
    subtitle: str | None
    artist: str | None
    designer: str | None
    difficulty: str | None
    level: str | None
    length_seconds: float  #: from the first note to the last
    duration_seconds: float  #: from bar 0 to the last note
    bpm: Bpm
    notes: NoteCounts
    #: every note that counts when hit: taps, critical taps, traces, flicks, slide starts
    #: and ends, visible relays (1 each); not guides, invisible or untyped relays, hidden taps
    combo: int
    nps: Nps
    bars: int  #: the bars the page draws
    events: Events

    @staticmethod
    def from_dict(facts: Mapping[str, Any]) -> ChartFacts:
        """The facts from the mapping the extension gives (its keys, no others)."""
        return ChartFacts(
            title=facts["title"], subtitle=facts["subtitle"], artist=facts["artist"],
            designer=facts["designer"], difficulty=facts["difficulty"], level=facts["level"],
            length_seconds=float(facts["length_seconds"]),
            duration_seconds=float(facts["duration_seconds"]),
            bpm=Bpm(**{key: float(facts["bpm"][key]) for key in ("start", "min", "max", "main")}),
            notes=NoteCounts(**{key: int(facts["notes"][key]) for key in NOTE_KINDS + ("total",)}),
            combo=int(facts["combo"]),
            nps=Nps(peak=int(facts["nps"]["peak"]),
                    peak_at_seconds=float(facts["nps"]["peak_at_seconds"]),
                    average=float(facts["nps"]["average"])),
            bars=int(facts["bars"]),
            events=Events(skill=int(facts["events"]["skill"]), fever=int(facts["events"]["fever"])),
        )

    def to_dict(self) -> dict[str, Any]:
        """The facts as the JSON object ``quorvel-scores info --json`` prints."""
        return asdict(self)


#: The note kinds counted, in the order they are shown.
NOTE_KINDS = ("tap", "critical", "flick", "trace", "slide_start", "slide_end", "slide_relay",
              "guide")


def diagnostics(label: str, chart: _engine.ChartSource) -> list[Diagnostic]:
    """The findings of CHART, named LABEL; ``Failure`` when it cannot be read."""
    return [Diagnostic(label, *finding) for finding in _engine.check(chart)]


def check_chart(path: str | os.PathLike[str]) -> list[Diagnostic]:
    """What the chart check finds in the chart file PATH, in file order.

    An empty list: nothing found. A file that cannot be read, or is not text, is one
    error at line 1, column 1.
    """
    name = os.fspath(path)
    try:
        return diagnostics(name, _engine.ChartSource(name, name, None, None))
    except Failure as failure:
        raise ChartReadError(failure.subject, failure.reason) from None


def chart_facts(path: str | os.PathLike[str]) -> ChartFacts:
    """The facts of the chart file PATH.

    Raises ``ChartReadError`` when it cannot be read; for a chart with an error, naming
    the place of its first error (``PATH:LINE:COLUMN``).
    """
    name = os.fspath(path)
    try:
        found, _ = _engine.facts(_engine.ChartSource(name, name, None, None))
    except Failure as failure:
        raise ChartReadError(failure.subject, failure.reason) from None
    return ChartFacts.from_dict(found)
