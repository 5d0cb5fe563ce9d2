"""quorvel-scores: render chart files (SUS or chart JSON) to SVG pictures.

The drawing is done by the extension module ``quorvel_scores_rs`` (``score_to_svg``);
this package reads the side files named on the command line, makes the module's
document a picture that shows everywhere (``picture.py``: embedded note art and jacket,
a readable theme) and writes it, for one chart or for many in parallel threads.
Standard library only.
"""

from __future__ import annotations

import argparse
import functools
import json
import os
import re
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from concurrent.futures import ThreadPoolExecutor, as_completed
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, BinaryIO, Iterable, Sequence

from quorvel_scores_cli import picture, raster
from quorvel_scores_cli.picture import NOTES_DIR

__all__ = ["main", "NOTES_DIR", "offline_note_host"]

PROG = "quorvel-scores"
STDIN = "-"
STDIN_LABEL = "standard input"
CHART_SUFFIXES = (".sus", ".json")
_URL = re.compile(r"[A-Za-z][A-Za-z0-9+.-]+:")
_FETCH_SECONDS = 30
# A jacket is a picture of a few hundred kilobytes; a chart naming something far larger
# (or a device such as /dev/zero) gets the placeholder instead of filling the memory.
_JACKET_MAX_BYTES = 32 << 20


class _Failure(Exception):
    """A failure to report as one line: the file concerned and the reason."""

    def __init__(self, subject: str, reason: str) -> None:
        super().__init__(f"{subject}: {reason}")
        self.subject = subject
        self.reason = reason


def offline_note_host() -> str:
    """A ``note_host`` that points at the shipped note images (a file:// URI, SVG files)."""
    return NOTES_DIR.as_uri()


def _version() -> str:
    from importlib import metadata

    try:
        return metadata.version("quorvel-scores-rs")
    except metadata.PackageNotFoundError:
        return "unknown"


def _warn(message: str) -> None:
    print(f"{PROG}: warning: {message}", file=sys.stderr)


def _label(path: str) -> str:
    return STDIN_LABEL if path == STDIN else path


def _os_reason(error: OSError) -> str:
    # Same form as the module's own file errors: "No such file or directory (os error 2)".
    if error.errno is not None and error.strerror:
        return f"{error.strerror} (os error {error.errno})"
    return str(error)


def _read_bytes(path: str) -> bytes:
    try:
        if path == STDIN:
            return sys.stdin.buffer.read()
        return Path(path).read_bytes()
    except OSError as error:
        raise _Failure(_label(path), _os_reason(error)) from None


def _read_text(path: str) -> str:
    """Whole file as text, exactly as written (no newline translation).

    A leading UTF-8 byte-order mark is dropped: editors on some systems add one, and
    left in place it would hide the first lyric line or break the JSON.
    """
    data = _read_bytes(path)
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise _Failure(_label(path), f"not valid UTF-8 text (byte {error.start})") from None


def _read_music_meta(path: str) -> dict[str, Any]:
    text = _read_text(path)
    try:
        value = json.loads(text)
    except json.JSONDecodeError as error:
        raise _Failure(_label(path), f"invalid JSON: {error}") from None
    except RecursionError:
        raise _Failure(_label(path), "invalid JSON: nested too deeply") from None
    if not isinstance(value, dict):
        raise _Failure(_label(path), "expected a JSON object")
    return value


def _image_uri(subject: str, data: bytes) -> str:
    mime = picture.image_type(data)
    if mime is None:
        raise _Failure(subject, "not a PNG, JPEG, GIF, WebP or SVG image")
    return picture.data_uri(mime, data)


def _read_jacket(source: str) -> str:
    """The data URI of the jacket named by --jacket (a file, '-' or a URL)."""
    scheme = source.split(":", 1)[0].lower() if _URL.match(source) else ""
    if scheme == "data":
        return source
    if scheme in ("http", "https", "ftp"):
        try:
            with urllib.request.urlopen(source, timeout=_FETCH_SECONDS) as response:
                data = response.read(_JACKET_MAX_BYTES + 1)
        except (urllib.error.URLError, OSError, ValueError) as error:
            reason = getattr(error, "reason", None) or error
            raise _Failure(source, f"cannot fetch the jacket: {reason}") from None
        if len(data) > _JACKET_MAX_BYTES:
            raise _Failure(source, f"larger than {_JACKET_MAX_BYTES >> 20} MB")
        return _image_uri(source, data)
    if scheme == "file":
        source = urllib.request.url2pathname(urllib.parse.urlparse(source).path)
    elif scheme:
        raise _Failure(source, "a jacket URL must be http, https, file or data")
    return _image_uri(_label(source), _read_bytes(source))


@functools.lru_cache(maxsize=1)
def _placeholder_jacket() -> str:
    return picture.data_uri("image/svg+xml", picture.PLACEHOLDER_JACKET.read_bytes())


def _chart_jacket(href: str, chart_dir: Path) -> str:
    """The chart's own jacket when it names a readable image beside it, else the placeholder."""
    if _URL.match(href):
        if not href.lower().startswith("file:"):
            return _placeholder_jacket()
        href = urllib.request.url2pathname(urllib.parse.urlparse(href).path)
    if href:
        path = chart_dir / href
        try:
            if not path.is_file() or path.stat().st_size > _JACKET_MAX_BYTES:
                return _placeholder_jacket()
            data = path.read_bytes()
        except (OSError, ValueError):
            return _placeholder_jacket()
        mime = picture.image_type(data)
        if mime is not None:
            return picture.data_uri(mime, data)
    return _placeholder_jacket()


def _read_font(path: str) -> str | None:
    mime = picture.font_type(path)
    if mime is None:
        _warn(f"{path}: not a font file this program can embed (.ttf, .otf, .woff, .woff2); ignored")
        return None
    return picture.data_uri(mime, _read_bytes(path))


@dataclass
class Settings:
    """What every chart of one run is drawn with."""

    theme: str = "light"
    style_sheet: str | None = None
    note_host: str | None = None
    note_ext: str | None = None
    rebase: str | None = None  # path, for messages
    rebase_json: str | None = None
    lyric: str | None = None
    skill: bool = False
    music_meta_path: str | None = None
    music_meta: dict[str, Any] | None = None
    generator: str | None = None
    target_segment_seconds: float | None = None
    font_paths: list[str] = field(default_factory=list)
    font_dirs: list[str] = field(default_factory=list)
    jacket: str | None = None  # data URI chosen with --jacket
    fonts: list[str] = field(default_factory=list)  # data URIs to embed
    format: str = "svg"  # or "png", "jpg"
    scale: float = 1.0


def _settings(args: argparse.Namespace) -> Settings:
    s = Settings(theme=args.theme, skill=args.skill, generator=args.generator,
                 target_segment_seconds=args.target_segment_seconds,
                 font_paths=list(args.font_path), font_dirs=list(args.font_dir),
                 format=getattr(args, "format_chosen", "svg"), scale=args.scale)
    if args.note_host is not None:
        # "http://x/" must not give "http://x//notes_0.png".
        s.note_host = args.note_host.rstrip("/") or args.note_host
        s.note_ext = args.note_ext
    if args.rebase is not None:
        s.rebase, s.rebase_json = _label(args.rebase), _read_text(args.rebase)
    if args.lyric is not None:
        s.lyric = _read_text(args.lyric)
    if args.music_meta is not None:
        s.music_meta_path, s.music_meta = _label(args.music_meta), _read_music_meta(args.music_meta)
    user_css = _read_text(args.style_sheet) if args.style_sheet is not None else None
    if args.jacket is not None:
        s.jacket = _read_jacket(args.jacket)
    for path in args.font_path:
        uri = _read_font(path)
        if uri is not None:
            s.fonts.append(uri)
    for folder in args.font_dir:
        try:
            found = sorted(p for p in Path(folder).iterdir()
                           if p.is_file() and picture.font_type(p.name) is not None)
        except OSError as error:
            raise _Failure(folder, _os_reason(error)) from None
        if not found:
            _warn(f"{folder}: no font files (.ttf, .otf, .woff, .woff2) to embed")
        s.fonts.extend(picture.data_uri(picture.font_type(p.name) or "", _read_bytes(str(p)))
                       for p in found)
    fit = args.theme != "plain" or bool(s.fonts)
    s.style_sheet = picture.theme_style_sheet(args.theme, user_css, fit)
    return s


def _call_module(chart: str, label: str, s: Settings) -> str:
    try:
        import quorvel_scores_rs
    except ImportError as error:
        raise _Failure("quorvel_scores_rs", f"cannot import the extension module: {error}") from None

    embed = s.note_host is None
    try:
        return quorvel_scores_rs.score_to_svg(
            chart,
            note_host=picture.EMBED_HOST if embed else s.note_host,
            style_sheet=s.style_sheet,
            rebase_json=s.rebase_json,
            lyric_content=s.lyric,
            skill=s.skill,
            music_meta=s.music_meta,
            target_segment_seconds=s.target_segment_seconds,
            generator=s.generator,
            note_asset_extension=picture.EMBED_EXT if embed else s.note_ext,
            font_paths=s.font_paths or None,
            font_dirs=s.font_dirs or None,
        )
    except (KeyboardInterrupt, SystemExit, GeneratorExit):
        raise
    except UnicodeEncodeError as error:
        # A command-line text that is not valid Unicode (an undecodable file name).
        raise _Failure(label, str(error)) from None
    except OSError as error:
        # The module's load failure ("Failed to open score: ...") concerns the chart.
        raise _Failure(label, str(error)) from None
    except ValueError as error:
        message = str(error)
        if message.startswith("Invalid rebase JSON") and s.rebase is not None:
            raise _Failure(s.rebase, message) from None
        raise _Failure(s.music_meta_path or label, message) from None
    except (TypeError, OverflowError) as error:
        # Only the contents of the skill/fever data can be of a wrong type here.
        raise _Failure(s.music_meta_path or label, str(error)) from None
    except BaseException as error:  # noqa: BLE001 - the module's InternalError is a BaseException
        if type(error).__name__ != "InternalError" and not isinstance(error, Exception):
            raise
        reason = str(error) or type(error).__name__
        if type(error).__name__ == "InternalError":
            reason = f"internal check failed: {reason}"
        raise _Failure(label, reason) from None


def render(chart: str, s: Settings, chart_dir: Path | None = None) -> picture.Picture:
    """The finished picture of the chart file CHART ('-' reads standard input)."""
    label = _label(chart)
    if chart == STDIN:
        data = _read_bytes(STDIN)
        with tempfile.TemporaryDirectory(prefix="quorvel-scores-") as tmp:
            path = Path(tmp) / "stdin.sus"  # the reader still tells JSON by its content
            path.write_bytes(data)
            doc = _call_module(str(path), label, s)
        base = Path.cwd()
    else:
        doc = _call_module(chart, label, s)
        base = Path(chart).parent
    jacket = s.jacket or _chart_jacket(picture.jacket_href(doc), chart_dir or base)
    extra = picture.Embedded(jacket=jacket, fonts=s.fonts, embed_notes=s.note_host is None,
                             fit_title=s.theme != "plain")
    return picture.finish(doc, extra)


def _encoded(pieces: Iterable[str]) -> Iterable[bytes]:
    for piece in pieces:
        yield piece.encode("utf-8")


def _write_file(path: str, pieces: Iterable[str]) -> None:
    try:
        with open(path, "wb") as out:
            for data in _encoded(pieces):
                out.write(data)
    except OSError as error:
        raise _Failure(path, _os_reason(error)) from None


def _silence_stdout() -> None:
    # Unwritten bytes would be flushed again (and fail again) at exit.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())


def _write_stdout(pieces: Iterable[str]) -> None:
    stream: BinaryIO | None = getattr(sys.stdout, "buffer", None)
    try:
        if stream is None:
            for piece in pieces:
                sys.stdout.write(piece)
            sys.stdout.flush()
        else:
            for data in _encoded(pieces):
                stream.write(data)
            stream.flush()
    except OSError as error:
        _silence_stdout()
        if isinstance(error, BrokenPipeError):
            raise  # the reader went away (e.g. piped into head): stop quietly
        raise _Failure("standard output", _os_reason(error)) from None


def _tile_names(out: str, count: int) -> list[str]:
    if count == 1:
        return [out]
    path = Path(out)
    return [str(path.with_name(f"{path.stem}-{k}{path.suffix}")) for k in range(1, count + 1)]


def _raster(pic: picture.Picture, s: Settings) -> tuple[str, list[raster.Tile]]:
    try:
        doc = raster.renderer_document(pic)
        return doc, raster.tiles(doc, s.scale)
    except raster.RasterError as error:
        raise _Failure(f"{s.format.upper()} output", str(error)) from None


def _raster_bytes(doc: str, tile: raster.Tile, s: Settings) -> bytes:
    try:
        return raster.render(doc, tile, s.scale, s.format)
    except raster.RasterError as error:
        raise _Failure(f"{s.format.upper()} output", str(error)) from None


def _write_picture(pic: picture.Picture, out: str | None, s: Settings) -> str | None:
    """Write PIC to OUT (None: standard output) in the chosen format; a note if tiled."""
    if s.format == "svg":
        if out is None:
            _write_stdout(pic.pieces)
        else:
            _write_file(out, pic.pieces)
        return None
    doc, parts = _raster(pic, s)
    if out is None:
        if len(parts) > 1:
            raise _Failure("standard output", f"the picture is too large for one "
                           f"{s.format.upper()} image; give -o FILE to write it as tiles")
        data = _raster_bytes(doc, parts[0], s)
        _write_stdout_bytes(data)
        return None
    names = _tile_names(out, len(parts))
    for name, tile in zip(names, parts):
        data = _raster_bytes(doc, tile, s)
        try:
            Path(name).write_bytes(data)
        except OSError as error:
            raise _Failure(name, _os_reason(error)) from None
    if len(parts) == 1:
        return None
    width, height = raster.page_size(doc)
    return (f"{out}: the page is {width * s.scale:.0f} x {height * s.scale:.0f} pixels, more than "
            f"{raster.MAX_PIXELS:,} in one image; written as {len(parts)} tiles, "
            f"{Path(names[0]).name} to {Path(names[-1]).name}")


def _write_stdout_bytes(data: bytes) -> None:
    stream: BinaryIO | None = getattr(sys.stdout, "buffer", None)
    if stream is None:
        raise _Failure("standard output", "cannot write binary data")
    try:
        stream.write(data)
        stream.flush()
    except OSError as error:
        _silence_stdout()
        if isinstance(error, BrokenPipeError):
            raise
        raise _Failure("standard output", _os_reason(error)) from None


def _warn_empty(label: str, pic: picture.Picture) -> str | None:
    if pic.has_columns:
        return None
    return f"{label}: the chart has no notes; the picture shows only the header"


# --- many charts --------------------------------------------------------------------


def _chart_files(inputs: Sequence[str]) -> list[str]:
    """The charts named on the command line, a folder standing for its chart files."""
    charts: list[str] = []
    seen: set[str] = set()
    for item in inputs:
        if os.path.isdir(item):
            try:
                found = sorted(
                    str(p) for p in Path(item).iterdir()
                    if p.is_file() and not p.name.startswith(".")
                    and p.suffix.lower() in CHART_SUFFIXES
                )
            except OSError as error:
                raise _Failure(item, _os_reason(error)) from None
            if not found:
                _warn(f"{item}: no chart files (.sus, .json) in this folder")
        else:
            found = [item]
        for chart in found:
            key = os.path.abspath(chart)
            if key not in seen:
                seen.add(key)
                charts.append(chart)
    return charts


def _output_names(charts: Sequence[str], fmt: str = "svg") -> list[str]:
    """NAME.svg (.png, .jpg) for NAME.EXT; charts that would share a name keep their extension."""
    stems = [Path(c).stem for c in charts]
    counts: dict[str, int] = {}
    for stem in stems:
        counts[stem] = counts.get(stem, 0) + 1
    return [f"{stem}.{fmt}" if counts[stem] == 1 else f"{Path(c).name}.{fmt}"
            for stem, c in zip(stems, charts)]


class _Progress:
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


def _render_to(chart: str, out: str, s: Settings) -> tuple[bool, str | None]:
    """Render CHART into the file OUT: (whether it failed, the line to show if any)."""
    try:
        pic = render(chart, s)
        tiled = _write_picture(pic, out, s)
    except _Failure as failure:
        return True, f"{PROG}: {failure.subject}: {failure.reason}"
    except Exception as error:  # noqa: BLE001 - one chart's fault must not stop the others
        return True, f"{PROG}: {chart}: internal error: {type(error).__name__}: {error}"
    notes = [f"{PROG}: warning: {line}" for line in (_warn_empty(chart, pic), tiled) if line]
    return False, "\n".join(notes) if notes else None


def _run_batch(inputs: Sequence[str], out_dir: str, s: Settings, jobs: int | None) -> int:
    started = time.monotonic()
    charts = _chart_files(inputs)
    try:
        os.makedirs(out_dir, exist_ok=True)
    except OSError as error:
        raise _Failure(out_dir, _os_reason(error)) from None
    outputs = [os.path.join(out_dir, name) for name in _output_names(charts, s.format)]
    failed = 0
    progress = _Progress(len(charts))
    workers = max(1, min(jobs or os.cpu_count() or 1, len(charts) or 1))
    # A thread spends most of its time inside the one-call function (reading and
    # drawing); once that runs without the interpreter lock, the threads render side by
    # side with no change here.
    with ThreadPoolExecutor(max_workers=workers, thread_name_prefix="render") as pool:
        futures = {pool.submit(_render_to, c, o, s): c for c, o in zip(charts, outputs)}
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
    progress.close()
    seconds = time.monotonic() - started
    print(f"{PROG}: {len(charts)} charts, {failed} failed, {seconds:.1f} s, written to {out_dir}",
          file=sys.stderr)
    return 1 if failed else 0


# --- the command line ---------------------------------------------------------------


def _build_parser(watch: bool = False) -> argparse.ArgumentParser:
    if watch:
        return _build_watch_parser()
    parser = argparse.ArgumentParser(
        prog=PROG,
        description=(
            "Render a rhythm-game chart (a .sus file or a chart JSON file) as one SVG "
            "picture of the whole chart, optionally re-timed with a rebase description "
            "and with lyrics beside the lanes. With --out-dir, render many charts at once."
        ),
        epilog=(
            "The picture is self-contained: the note art and the jacket are embedded, so "
            "it shows without a network and inside <img>. '-' reads a file from standard "
            "input (one at a time). Errors are reported on one line naming the file; the "
            "exit status is 1 for a failure (in a batch: any chart failed) and 2 for a "
            "usage error. 'quorvel-scores watch CHART [options]' shows the picture in a "
            "browser and follows edits (see 'quorvel-scores watch --help')."
        ),
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    parser.add_argument(
        "charts", nargs="+", metavar="CHART",
        help="chart file to render (.sus or chart JSON; '-' for standard input); with "
        "--out-dir any number of charts and folders (a folder stands for its .sus and "
        ".json files)",
    )
    _add_output_options(parser)
    _add_drawing_options(parser)
    return parser


def _build_watch_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=f"{PROG} watch",
        description=(
            "Show the picture of CHART on a page served on 127.0.0.1 and update it "
            "whenever the chart or a side file changes on disk. A chart that fails to read "
            "shows its error on the page until it is fixed. Ctrl-C stops."
        ),
    )
    parser.add_argument("charts", nargs=1, metavar="CHART", help="chart file to preview")
    parser.add_argument(
        "--port", type=int, default=0, metavar="N",
        help="serve on 127.0.0.1:N (default: a free port; the address is printed)",
    )
    _add_drawing_options(parser)
    parser.set_defaults(output=None, out_dir=None, jobs=None, format=None, scale=1.0)
    return parser


def _add_output_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "-o", "--output", metavar="OUT",
        help="write the picture to OUT instead of standard output ('-' also means "
        "standard output): SVG, or PNG/JPEG for OUT ending in .png, .jpg or .jpeg; the "
        "file is written only when rendering succeeded",
    )
    parser.add_argument(
        "--out-dir", metavar="DIR",
        help="render every CHART to DIR/NAME.svg (.png, .jpg with --format), in "
        "parallel; a failing chart is reported and skipped, and the exit status is 1 if "
        "any failed",
    )
    parser.add_argument(
        "-j", "--jobs", type=int, metavar="N",
        help="with --out-dir: render N charts at a time (default: one per processor)",
    )
    parser.add_argument(
        "--format", choices=raster.FORMATS,
        help="svg, png or jpg (default: from the extension of OUT, else svg). PNG and "
        f"JPEG need the renderer: {raster.INSTALL}",
    )
    parser.add_argument(
        "--scale", type=float, default=1.0, metavar="S",
        help="PNG/JPEG: pixels per SVG unit (default 1; 2 for a sharper picture). A page "
        f"of more than {raster.MAX_PIXELS:,} pixels is written as tiles OUT-1.png, "
        "OUT-2.png, ... cut between columns",
    )


def _add_drawing_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--rebase", metavar="FILE",
        help="re-time the chart with the rebase description in FILE (JSON with "
        '"offset", "events" and "meta"); its sections and sentence lengths decide '
        "how the bars are cut into columns",
    )
    parser.add_argument(
        "--lyric", metavar="FILE",
        help='draw the lyrics in FILE beside the lanes (lines of the form "12: word/word")',
    )
    parser.add_argument(
        "--skill", action="store_true",
        help="draw the skill and fever overlay (skill durations, fever span, scores)",
    )
    parser.add_argument(
        "--music-meta", metavar="FILE",
        help='skill/fever data for --skill: a JSON object with "fever_end_time" '
        '(seconds), "fever_score" (a ratio) and the lists "skill_score_solo" and '
        '"skill_score_multi" (ratios, one per skill marker)',
    )
    look = parser.add_argument_group("look")
    look.add_argument(
        "--theme", choices=sorted(picture.THEMES), default="light",
        help="colours and text sizes: light (default) or dark, both readable with the "
        "title sized to the page; plain is the renderer's built-in look, unchanged",
    )
    look.add_argument(
        "--style-sheet", metavar="FILE",
        help="CSS rules from FILE, appended after the theme (so they win over it)",
    )
    look.add_argument(
        "--jacket", metavar="FILE|URL",
        help="embed this image as the jacket (PNG, JPEG, GIF, WebP or SVG; a URL is "
        "fetched once). Default: the file the chart names, when it exists beside the "
        "chart, else a placeholder",
    )
    look.add_argument(
        "--font-path", metavar="FILE", action="append", default=[],
        help="embed this font (.ttf, .otf, .woff, .woff2) and use it first for every "
        "text; repeatable",
    )
    look.add_argument(
        "--font-dir", metavar="DIR", action="append", default=[],
        help="embed every font file in DIR, as --font-path; repeatable",
    )
    look.add_argument(
        "--generator", metavar="TEXT",
        help='name printed at the end of the credit line ("Generated by TEXT")',
    )
    look.add_argument(
        "--target-segment-seconds", metavar="S", type=float,
        help="accepted for compatibility with the library; it does not change the "
        "picture (columns follow the chart's sentence lengths)",
    )
    notes = parser.add_mutually_exclusive_group()
    notes.add_argument(
        "--note-host", metavar="URL",
        help="do not embed the note art: reference the images as URL/NAME.EXT on your "
        "own host",
    )
    notes.add_argument(
        "--offline-notes", action="store_true",
        help="embed the shipped note art (the default; kept for older scripts)",
    )
    parser.add_argument(
        "--note-ext", metavar="EXT",
        help='with --note-host: file extension of the note images, without the dot '
        '(default "png")',
    )


def _check_usage(parser: argparse.ArgumentParser, args: argparse.Namespace) -> bool:
    """Refuse impossible combinations; True for a batch run."""
    if args.offline_notes and args.note_ext is not None:
        parser.error("argument --note-ext: not allowed with argument --offline-notes")
    readers = [c for c in args.charts if c == STDIN] + [
        v for v in (args.rebase, args.lyric, args.music_meta, args.style_sheet, args.jacket)
        if v == STDIN
    ] + [v for v in args.font_path if v == STDIN]
    if len(readers) > 1:
        parser.error("standard input ('-') can be read only once")
    if args.jobs is not None and args.jobs < 1:
        parser.error("argument -j/--jobs: must be at least 1")
    if not (0 < args.scale <= 64):
        parser.error("argument --scale: must be above 0 and at most 64")
    suffix = Path(args.output).suffix.lower() if args.output not in (None, "-") else ""
    args.format_chosen = args.format or raster.SUFFIX_FORMATS.get(suffix, "svg")
    if args.format_chosen != "svg" and args.note_host is not None:
        parser.error(f"argument --note-host: not allowed with {args.format_chosen.upper()} "
                     "output (the picture must embed the note art)")
    batch = args.out_dir is not None
    if batch:
        for name, value in (("-o/--output", args.output), ("--rebase", args.rebase),
                            ("--lyric", args.lyric), ("--music-meta", args.music_meta)):
            if value is not None:
                parser.error(f"argument {name}: not allowed with argument --out-dir "
                             "(it belongs to one chart)")
        if STDIN in args.charts:
            parser.error("standard input ('-') cannot be a chart with --out-dir")
    elif len(args.charts) > 1 or os.path.isdir(args.charts[0]):
        parser.error("several charts, or a folder, need --out-dir")
    return batch


def _warn_no_effect(args: argparse.Namespace) -> None:
    if args.music_meta is not None and not args.skill:
        _warn("--music-meta has no effect without --skill")
    if args.note_ext is not None and args.note_host is None:
        _warn("--note-ext has no effect without --note-host (the note art is embedded)")
    if args.target_segment_seconds is not None:
        _warn("--target-segment-seconds has no effect: columns follow the chart's "
              "sentence lengths")
    if args.jobs is not None and args.out_dir is None:
        _warn("--jobs has no effect without --out-dir")
    if args.scale != 1.0 and args.format_chosen == "svg":
        _warn("--scale has no effect on SVG output")
    if args.format_chosen != "svg" and (args.font_path or args.font_dir):
        _warn("--font-path and --font-dir apply to the SVG picture; the PNG/JPEG uses the "
              "fonts installed on this system")


def _watched_paths(args: argparse.Namespace) -> list[str]:
    files = [args.charts[0], args.rebase, args.lyric, args.music_meta, args.style_sheet,
             *args.font_path]
    if args.jacket is not None and not _URL.match(args.jacket):
        files.append(args.jacket)
    paths = [f for f in files if f is not None]
    for folder in args.font_dir:
        try:
            paths.extend(str(p) for p in sorted(Path(folder).iterdir()))
        except OSError:
            paths.append(folder)
    return paths


def _watch(args: argparse.Namespace) -> int:
    from quorvel_scores_cli import watch

    chart = args.charts[0]

    def build() -> tuple[bytes | None, str | None]:
        try:
            pic = render(chart, _settings(args))
        except _Failure as failure:
            return None, f"{failure.subject}: {failure.reason}"
        except Exception as error:  # noqa: BLE001 - shown on the page; the preview goes on
            return None, f"{chart}: internal error: {type(error).__name__}: {error}"
        return pic.text().encode("utf-8"), None

    def announce(url: str) -> None:
        print(f"{PROG}: previewing {chart} at {url} (Ctrl-C stops)", flush=True)

    try:
        watch.serve(build, lambda: _watched_paths(args), Path(chart).name, args.port, announce)
    except OSError as error:
        raise _Failure(f"127.0.0.1:{args.port}", _os_reason(error)) from None
    except KeyboardInterrupt:
        print(f"{PROG}: preview stopped", file=sys.stderr)
    return 0


def main(argv: Sequence[str] | None = None) -> int:
    """Run the program with ``argv`` (default: the process arguments); return the exit status."""
    arguments = list(argv) if argv is not None else sys.argv[1:]
    watching = arguments[:1] == ["watch"]
    parser = _build_parser(watch=watching)
    args = parser.parse_args(arguments[1:] if watching else arguments)
    batch = _check_usage(parser, args)
    if watching:
        if args.charts[0] == STDIN:
            parser.error("standard input ('-') cannot be watched: name a chart file")
        if not 0 <= args.port <= 65535:
            parser.error("argument --port: must be between 0 and 65535")
        try:
            _warn_no_effect(args)
            return _watch(args)
        except _Failure as failure:
            print(f"{PROG}: {failure.subject}: {failure.reason}", file=sys.stderr)
            return 1
    try:
        _warn_no_effect(args)
        if args.format_chosen != "svg":
            try:
                raster.check(args.format_chosen)
            except raster.RasterError as error:
                raise _Failure(f"{args.format_chosen.upper()} output", str(error)) from None
        settings = _settings(args)
        if batch:
            return _run_batch(args.charts, args.out_dir, settings, args.jobs)
        chart = args.charts[0]
        pic = render(chart, settings)
        empty = _warn_empty(_label(chart), pic)
        if empty:
            _warn(empty)
        out = None if args.output in (None, "-") else args.output
        try:
            tiled = _write_picture(pic, out, settings)
        except BrokenPipeError:
            return 1
        if tiled:
            _warn(tiled)
    except _Failure as failure:
        print(f"{PROG}: {failure.subject}: {failure.reason}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return 130
    except Exception as error:  # noqa: BLE001 - one line, never a traceback
        print(f"{PROG}: internal error: {type(error).__name__}: {error}", file=sys.stderr)
        return 1
    return 0
