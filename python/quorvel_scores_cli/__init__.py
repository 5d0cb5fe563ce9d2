"""quorvel-scores: render chart files (SUS or chart JSON) to SVG pictures.

The drawing is done by the extension module ``quorvel_scores_rs``, reached only through
``_engine.py``; the command (``cli.py``) is a table of subcommands (``render.py``, the
default, ``watch.py``, ``check.py`` and ``info.py``), each parsing its options, turning them into a plan and
running it. The side files and the drawing options are declared once (``options.py``).
``charts.py`` is the same check and facts from Python (``check_chart``, ``chart_facts``),
``pictures.py`` the same picture (``picture``).
Standard library only; PNG and JPEG through the optional ``png`` extra.
"""

from __future__ import annotations

import importlib
from typing import TYPE_CHECKING, Any

# The names below are imported when first used: a worker process that draws a band
# imports `pixels` alone, not the whole command.
_FROM = {
    **dict.fromkeys(["Bpm", "ChartFacts", "ChartReadError", "Diagnostic", "Events", "NoteCounts",
                     "Nps", "chart_facts", "check_chart"], "quorvel_scores_cli.charts"),
    "main": "quorvel_scores_cli.cli",
    "NOTES_DIR": "quorvel_scores_cli.media",
    **dict.fromkeys(["PictureError", "PictureWarning", "picture"], "quorvel_scores_cli.pictures"),
}

if TYPE_CHECKING:
    from quorvel_scores_cli.charts import (
        Bpm, ChartFacts, ChartReadError, Diagnostic, Events, NoteCounts, Nps, chart_facts, check_chart,
    )
    from quorvel_scores_cli.cli import main
    from quorvel_scores_cli.media import NOTES_DIR
    from quorvel_scores_cli.pictures import PictureError, PictureWarning, picture

__all__ = ["main", "NOTES_DIR", "offline_note_host", "check_chart", "chart_facts", "Diagnostic",
           "ChartFacts", "Bpm", "NoteCounts", "Nps", "Events", "ChartReadError",
           "picture", "PictureError", "PictureWarning"]


def __getattr__(name: str) -> Any:
    if name not in _FROM:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(_FROM[name]), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(__all__))


def offline_note_host() -> str:
    """A ``note_host`` that points at the shipped note images (a file:// URI, SVG files)."""
    from quorvel_scores_cli.media import NOTES_DIR

    return NOTES_DIR.as_uri()
