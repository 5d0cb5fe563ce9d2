"""Many charts at once (--out-dir): the chart files, their output names, a thread pool,
a progress bar on a terminal and a summary line.

No output is lost: the output names are unique within a run (``output_names``), each
file is written whole and renamed into place, an output that would replace an input of
the run is skipped, and the summary counts what was written, failed and skipped."""

from __future__ import annotations

import os
import sys
import threading
import time
from collections import Counter
from concurrent.futures import Future, ThreadPoolExecutor, as_completed
from pathlib import Path
from typing import NamedTuple, Sequence

from quorvel_scores_cli import _engine, output
from quorvel_scores_cli.files import os_reason
from quorvel_scores_cli.messages import PROG, Failure, bar, shown, warn, warning_line

CHART_SUFFIXES = (".sus", ".json")


def _folder_charts(folder: str) -> list[str]:
    try:
        found = sorted(
            str(p) for p in Path(folder).iterdir()
            if p.is_file() and not p.name.startswith(".") and p.suffix.lower() in CHART_SUFFIXES
        )
    except OSError as error:
        raise Failure(folder, os_reason(error)) from None
    if not found:
        warn(f"{folder}: no chart files (.sus, .json) in this folder")
    return found


def chart_files(inputs: Sequence[str]) -> list[str]:
    """The charts named on the command line, a folder standing for its chart files."""
    charts: list[str] = []
    seen: set[str] = set()
    for item in inputs:
        for chart in _folder_charts(item) if os.path.isdir(item) else [item]:
            key = os.path.abspath(chart)
            if key not in seen:
                seen.add(key)
                charts.append(chart)
    return charts


def _clashing(names: Sequence[str]) -> list[int]:
    """The indices of NAMES that another name equals (letter case aside)."""
    counts = Counter(name.casefold() for name in names)
    return [k for k, name in enumerate(names) if counts[name.casefold()] > 1]


def _with_folders(charts: Sequence[str], names: list[str], clashing: list[int],
                  fmt: str) -> None:
    """Charts of one file name from different folders: FOLDER/.../NAME.FMT, their folders
    below the one they have in common (from that one's name when it holds one of them)."""
    groups: dict[str, list[int]] = {}
    for k in clashing:
        groups.setdefault(names[k].casefold(), []).append(k)
    for group in groups.values():
        folders = {k: os.path.dirname(os.path.realpath(charts[k])) for k in group}
        if len(set(folders.values())) == 1:
            continue  # one folder: the numbers tell them apart
        common = os.path.commonpath(list(folders.values()))
        base = os.path.dirname(common) if common in folders.values() else common
        for k in group:
            stem = Path(charts[k]).stem
            names[k] = os.path.join(os.path.relpath(folders[k], base), f"{stem}.{fmt}")


def _numbered(names: list[str]) -> None:
    """Anything still shared gets -2, -3, ... before its extension, in input order."""
    seen: set[str] = set()
    for k, name in enumerate(names):
        candidate, number = name, 2
        while candidate.casefold() in seen:
            stem, _, ext = name.rpartition(".")
            candidate, number = f"{stem}-{number}.{ext}", number + 1
        seen.add(candidate.casefold())
        names[k] = candidate


def output_names(charts: Sequence[str], fmt: str = "svg") -> list[str]:
    """Each chart's output, relative to the output folder, unique within the run.

    NAME.FMT for NAME.EXT; charts that would share a name (letter case aside) keep
    their extension (NAME.EXT.FMT); charts of one file name from different folders keep
    their folders (A/NAME.FMT, B/NAME.FMT); anything still shared is numbered.
    """
    names = [f"{Path(chart).stem}.{fmt}" for chart in charts]
    for k in _clashing(names):
        names[k] = f"{Path(charts[k]).name}.{fmt}"
    clashing = _clashing(names)
    if clashing:
        _with_folders(charts, names, clashing, fmt)
    _numbered(names)
    return names


class Progress:
    """A one-line progress bar on standard error, shown only on a terminal."""

    def __init__(self, total: int) -> None:
        self.total = total
        self.done = 0
        self.lock = threading.Lock()
        self.shown = sys.stderr.isatty()
        self._draw("")

    def _draw(self, name: str) -> None:
        if not self.shown:
            return
        sys.stderr.write(f"\r{bar(self.done, self.total)} {shown(name[-40:])}\x1b[K")
        sys.stderr.flush()

    def step(self, name: str, message: str | None) -> None:
        with self.lock:
            if self.shown:
                sys.stderr.write("\r\x1b[K")
            if message is not None:
                print(message, file=sys.stderr)
            self.done += 1
            self._draw(name)

    def close(self) -> None:
        if self.shown:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


class Job(NamedTuple):
    """How every chart of a batch is written."""

    fmt: str
    scale: float
    max_tiles: int
    encoding: str | None
    inputs: tuple[tuple[str, str], ...]  # (what, path): every file the run reads


WRITTEN, FAILED, SKIPPED = "written", "failed", "skipped"


def _render_to(chart: str, out: str, drawing: _engine.Drawing, job: Job) -> tuple[str, str | None]:
    """Render CHART into the file OUT: (written, failed or skipped; the lines to show)."""
    try:
        output.refuse_input(out, job.inputs)
    except Failure as failure:
        return SKIPPED, failure.line()
    try:
        os.makedirs(os.path.dirname(out), exist_ok=True)
        pic = _engine.draw(_engine.ChartSource.of(chart, job.encoding), drawing)
        tiled = output.write_picture(pic, out, job.fmt, job.scale, job.max_tiles, job.inputs)
    except Failure as failure:
        return FAILED, failure.line()
    except OSError as error:
        return FAILED, Failure(out, os_reason(error)).line()
    except Exception as error:  # noqa: BLE001 - one chart's fault must not stop the others
        return FAILED, shown(f"{PROG}: {chart}: internal error: {type(error).__name__}: {error}")
    lines = [*pic.warnings, output.no_notes_warning(chart, pic), tiled]
    notes = [warning_line(line) for line in lines if line]
    return WRITTEN, "\n".join(notes) if notes else None


def _collect(futures: dict[Future[tuple[str, str | None]], str],
             progress: Progress) -> Counter[str]:
    """Show each chart's lines as it finishes; how many were written, failed, skipped."""
    counts: Counter[str] = Counter()
    try:
        for future in as_completed(futures):
            outcome, message = future.result()
            counts[outcome] += 1
            progress.step(os.path.basename(futures[future]), message)
    except KeyboardInterrupt:
        for future in futures:
            future.cancel()
        progress.close()
        raise
    return counts


def run_batch(inputs: Sequence[str], out_dir: str, drawing: _engine.Drawing, job: Job,
              jobs: int | None) -> int:
    started = time.monotonic()
    charts = chart_files(inputs)
    try:
        os.makedirs(out_dir, exist_ok=True)
    except OSError as error:
        raise Failure(out_dir, os_reason(error)) from None
    outputs = [os.path.join(out_dir, name) for name in output_names(charts, job.fmt)]
    # The charts a folder stood for are inputs too: no picture replaces one.
    job = job._replace(inputs=job.inputs + tuple(("a chart", chart) for chart in charts))
    progress = Progress(len(charts))
    workers = max(1, min(jobs or os.cpu_count() or 1, len(charts) or 1))
    # A thread spends most of its time inside the one-call function (reading and
    # drawing); once that runs without the interpreter lock, the threads render side by
    # side with no change here. On Ctrl-C the charts not started are cancelled and those
    # being written finish (each file appears whole or not at all).
    with ThreadPoolExecutor(max_workers=workers, thread_name_prefix="render") as pool:
        futures = {pool.submit(_render_to, c, o, drawing, job): c
                   for c, o in zip(charts, outputs)}
        counts = _collect(futures, progress)
    progress.close()
    seconds = time.monotonic() - started
    print(shown(f"{PROG}: {len(charts)} charts: {counts[WRITTEN]} written, {counts[FAILED]} "
                f"failed, {counts[SKIPPED]} skipped, {seconds:.1f} s, in {out_dir}"),
          file=sys.stderr)
    return 1 if counts[FAILED] or counts[SKIPPED] else 0
