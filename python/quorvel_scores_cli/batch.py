"""Many charts at once (--out-dir): the chart files, their output names, a thread pool,
a progress bar on a terminal and a summary line."""

from __future__ import annotations

import os
import sys
import threading
import time
from concurrent.futures import Future, ThreadPoolExecutor, as_completed
from pathlib import Path
from typing import Sequence

from quorvel_scores_cli import _engine, output
from quorvel_scores_cli.files import os_reason
from quorvel_scores_cli.messages import PROG, Failure, warn, warning_line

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


def output_names(charts: Sequence[str], fmt: str = "svg") -> list[str]:
    """NAME.svg (.png, .jpg) for NAME.EXT; charts that would share a name keep their extension."""
    stems = [Path(c).stem for c in charts]
    counts: dict[str, int] = {}
    for stem in stems:
        counts[stem] = counts.get(stem, 0) + 1
    return [f"{stem}.{fmt}" if counts[stem] == 1 else f"{Path(c).name}.{fmt}"
            for stem, c in zip(stems, charts)]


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
        width = 30
        filled = width * self.done // max(self.total, 1)
        bar = "#" * filled + "." * (width - filled)
        sys.stderr.write(f"\r[{bar}] {self.done}/{self.total} {name[-40:]}\x1b[K")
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


def _render_to(chart: str, out: str, drawing: _engine.Drawing, fmt: str,
               scale: float) -> tuple[bool, str | None]:
    """Render CHART into the file OUT: (whether it failed, the lines to show if any)."""
    try:
        pic = _engine.draw(_engine.ChartSource.of(chart), drawing)
        tiled = output.write_picture(pic, out, fmt, scale)
    except Failure as failure:
        return True, failure.line()
    except Exception as error:  # noqa: BLE001 - one chart's fault must not stop the others
        return True, f"{PROG}: {chart}: internal error: {type(error).__name__}: {error}"
    notes = [warning_line(line) for line in (output.no_notes_warning(chart, pic), tiled) if line]
    return False, "\n".join(notes) if notes else None


def _collect(futures: dict[Future[tuple[bool, str | None]], str], progress: Progress) -> int:
    """Show each chart's lines as it finishes; the number that failed."""
    failed = 0
    try:
        for future in as_completed(futures):
            chart_failed, message = future.result()
            failed += chart_failed
            progress.step(os.path.basename(futures[future]), message)
    except KeyboardInterrupt:
        for future in futures:
            future.cancel()
        progress.close()
        raise
    return failed


def run_batch(inputs: Sequence[str], out_dir: str, drawing: _engine.Drawing, fmt: str,
              scale: float, jobs: int | None) -> int:
    started = time.monotonic()
    charts = chart_files(inputs)
    try:
        os.makedirs(out_dir, exist_ok=True)
    except OSError as error:
        raise Failure(out_dir, os_reason(error)) from None
    outputs = [os.path.join(out_dir, name) for name in output_names(charts, fmt)]
    progress = Progress(len(charts))
    workers = max(1, min(jobs or os.cpu_count() or 1, len(charts) or 1))
    # A thread spends most of its time inside the one-call function (reading and
    # drawing); once that runs without the interpreter lock, the threads render side by
    # side with no change here.
    with ThreadPoolExecutor(max_workers=workers, thread_name_prefix="render") as pool:
        futures = {pool.submit(_render_to, c, o, drawing, fmt, scale): c
                   for c, o in zip(charts, outputs)}
        failed = _collect(futures, progress)
    progress.close()
    seconds = time.monotonic() - started
    print(f"{PROG}: {len(charts)} charts, {failed} failed, {seconds:.1f} s, written to {out_dir}",
          file=sys.stderr)
    return 1 if failed else 0
