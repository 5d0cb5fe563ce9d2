"""The options every subcommand that draws shares, declared once, and what they plan.

The side files (rebase, lyric, music-meta, style sheet, jacket, fonts, font folders)
are one table, ``SIDE_FILES``: the parser, the reading, the check that standard input
is read once, the files the preview watches and the options a batch refuses all come
from it.
"""

from __future__ import annotations

import argparse
import codecs
import types
from dataclasses import dataclass, replace
from typing import Any, Callable, Mapping, Sequence

from quorvel_scores_cli import _engine, jackets, readers
from quorvel_scores_cli.files import STDIN, label, read_text
from quorvel_scores_cli.messages import UsageError, warn


@dataclass(frozen=True)
class SideFile:
    """A file named by an option, read once per run (for the preview: once per change)."""

    flag: str
    metavar: str
    help: str
    read: Callable[[str], Any]  # one path -> its contents (a tuple, when repeatable)
    repeatable: bool = False
    in_look: bool = False  # listed under "look" in the help
    from_stdin: bool = True  # '-' reads standard input
    one_chart: bool = False  # belongs to one chart: refused with --out-dir
    watched: Callable[[str], list[str]] = readers.the_file  # the paths to poll for changes

    @property
    def dest(self) -> str:
        return self.flag.removeprefix("--").replace("-", "_")


SIDE_FILES = (
    SideFile(
        "--rebase", "FILE", read=read_text, one_chart=True,
        help="re-time the chart with the rebase description in FILE (JSON with "
        '"offset", "events" and "meta"); its sections and sentence lengths decide '
        "how the bars are cut into columns",
    ),
    SideFile(
        "--lyric", "FILE", read=read_text, one_chart=True,
        help='draw the lyrics in FILE beside the lanes (lines of the form "12: word/word")',
    ),
    SideFile(
        "--music-meta", "FILE", read=readers.read_json_object, one_chart=True,
        help='skill/fever data for --skill: a JSON object with "fever_end_time" '
        '(seconds), "fever_score" (a ratio) and the lists "skill_score_solo" and '
        '"skill_score_multi" (ratios, one per skill marker)',
    ),
    SideFile(
        "--style-sheet", "FILE", read=read_text, in_look=True,
        help="CSS rules from FILE, appended after the theme (so they win over it)",
    ),
    SideFile(
        "--jacket", "FILE|URL", read=jackets.read_jacket, in_look=True,
        watched=jackets.watched_files,
        help="embed this image as the jacket (PNG, JPEG, GIF, WebP or SVG; an http or "
        "https URL is fetched once, within 30 s). Default: the image file the chart names, "
        "when it lies inside the chart's folder, else a placeholder",
    ),
    SideFile(
        "--font-path", "FILE", read=readers.read_font, repeatable=True, in_look=True,
        help="embed this font (TrueType, OpenType, WOFF, WOFF2 or a collection, checked "
        "by its bytes; '-' reads it from standard input) and use it first for every text; "
        "repeatable",
    ),
    SideFile(
        "--font-dir", "DIR", read=readers.read_font_folder, repeatable=True, in_look=True,
        from_stdin=False, watched=readers.folder_entries,
        help="embed every font file in DIR, as --font-path; repeatable",
    ),
)
_SIDE = {side.dest: side for side in SIDE_FILES}


@dataclass(frozen=True)
class SideFiles:
    """The side files named on the command line: each one's paths, in the order given."""

    paths: Mapping[str, tuple[str, ...]]

    @staticmethod
    def of(args: argparse.Namespace) -> SideFiles:
        paths: dict[str, tuple[str, ...]] = {}
        for side in SIDE_FILES:
            value = getattr(args, side.dest)  # a list when repeatable, else a path or None
            if side.repeatable:
                paths[side.dest] = tuple(value)
            else:
                paths[side.dest] = () if value is None else (value,)
        return SideFiles(types.MappingProxyType(paths))

    def one(self, dest: str) -> str | None:
        given = self.paths[dest]
        return given[0] if given else None

    def given(self) -> list[tuple[SideFile, str]]:
        """Every (side file, path) named, in the table's order."""
        return [(side, path) for side in SIDE_FILES for path in self.paths[side.dest]]


@dataclass(frozen=True)
class DrawingPlan:
    """How the charts are to be drawn, as the command line says: no file read yet."""

    files: SideFiles
    theme: str
    skill: bool
    generator: str | None
    note_host: str | None
    note_ext: str | None
    target_segment_seconds: float | None
    warnings: tuple[str, ...] = ()
    encoding: str | None = None  # the charts' encoding, as given with --encoding
    layout: _engine.Layout = _engine.Layout()  # legend, density curve, time marks, page measures


def new_parser(prog: str, description: str, epilog: str | None = None) -> argparse.ArgumentParser:
    # No abbreviations: "--music" must not quietly stand for "--music-meta".
    return argparse.ArgumentParser(prog=prog, description=description, epilog=epilog,
                                   allow_abbrev=False)


def _add_side_file(target: argparse._ActionsContainer, side: SideFile) -> None:
    repeat: dict[str, Any] = {"action": "append", "default": []} if side.repeatable else {}
    target.add_argument(side.flag, dest=side.dest, metavar=side.metavar, help=side.help, **repeat)


def add_drawing_options(parser: argparse.ArgumentParser) -> None:
    """What is drawn and how it looks: the options of every subcommand that draws."""
    _add_side_file(parser, _SIDE["rebase"])
    _add_side_file(parser, _SIDE["lyric"])
    parser.add_argument(
        "--skill", action="store_true",
        help="draw the skill and fever overlay (skill durations, fever span, scores)",
    )
    _add_side_file(parser, _SIDE["music_meta"])
    parser.add_argument(
        "--encoding", metavar="NAME",
        help="read the chart as text in NAME (e.g. cp932, utf-8). Default: UTF-8, and a "
        "chart that is not UTF-8 but decodes as Shift-JIS (cp932) is read as such, with "
        "a warning. Side files are always UTF-8",
    )
    look = parser.add_argument_group("look")
    look.add_argument(
        "--theme", choices=_engine.THEMES, default="light",
        help="colours and text sizes: light (default) or dark, both readable with the "
        "title sized to the page; plain is the renderer's built-in look, unchanged",
    )
    for side in SIDE_FILES:
        if side.in_look:
            _add_side_file(look, side)
    look.add_argument(
        "--generator", metavar="TEXT",
        help='name printed at the end of the credit line ("Generated by TEXT")',
    )
    look.add_argument(
        "--target-segment-seconds", metavar="S", type=float,
        help="accepted for compatibility with the library; it does not change the "
        "picture (columns follow the chart's sentence lengths)",
    )
    _add_time_mark_options(look)
    _add_layout_options(look)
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


TIME_MARKS = ("seconds", "bars")
DEFAULT_TIME_MARK_SECONDS = 10


def _add_time_mark_options(look: argparse._ActionsContainer) -> None:
    look.add_argument(
        "--time-marks", choices=TIME_MARKS,
        help="write the time (m:ss) at the left edge of the lanes: every few seconds "
        "(seconds) or at each bar line (bars)",
    )
    look.add_argument(
        "--time-mark-seconds", metavar="N", type=int,
        help=f"with --time-marks seconds: seconds between two marks (default "
        f"{DEFAULT_TIME_MARK_SECONDS}, 1 to 86400)",
    )


def _time_marks(args: argparse.Namespace) -> tuple[str, int, tuple[str, ...]]:
    """--time-marks and its step (``UsageError``), with the warning when the step has no effect."""
    step = args.time_mark_seconds
    if step is not None and not 1 <= step <= 86400:
        raise UsageError("argument --time-mark-seconds: must be between 1 and 86400")
    warnings: tuple[str, ...] = ()
    if step is not None and args.time_marks != "seconds":
        warnings = ("--time-mark-seconds has no effect without --time-marks seconds",)
    return args.time_marks or "none", step or DEFAULT_TIME_MARK_SECONDS, warnings


def _measure(kind: type[int] | type[float], most: float) -> Callable[[str], Any]:
    """An argparse type: a positive KIND of at most MOST."""
    def convert(text: str) -> Any:
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
        if not 0 < value <= most:  # also refuses nan
            raise argparse.ArgumentTypeError(f"must be greater than 0 and at most {most:g}")
        return value
    return convert


def _add_layout_options(look: argparse._ActionsContainer) -> None:
    """The legend and the density curve (on in the light and dark themes), the page's measures."""
    look.add_argument(
        "--no-legend", dest="legend", action="store_false",
        help="leave out the legend that explains the marks (light and dark themes)",
    )
    look.add_argument(
        "--no-density", dest="density", action="store_false",
        help="leave out the notes-per-second curve (light and dark themes)",
    )
    look.add_argument(
        "--lane-width", metavar="N", type=_measure(int, 256),
        help="width of one lane in SVG units (default 16)",
    )
    look.add_argument(
        "--note-size", metavar="N", type=_measure(int, 256),
        help="height of a note in SVG units (default 16)",
    )
    look.add_argument(
        "--time-height", metavar="N", type=_measure(float, 10000),
        help="SVG units per second of music: the columns' vertical scale (default 360)",
    )


def _layout(args: argparse.Namespace) -> _engine.Layout:
    return _engine.Layout(legend=args.legend, density=args.density, lane_width=args.lane_width,
                          note_size=args.note_size, time_height=args.time_height)


def _check_stdin_once(charts: Sequence[str], files: SideFiles) -> None:
    readers_of_stdin = [c for c in charts if c == STDIN] + [
        path for side, path in files.given() if side.from_stdin and path == STDIN]
    if len(readers_of_stdin) > 1:
        raise UsageError("standard input ('-') can be read only once")


def _no_effect(args: argparse.Namespace) -> tuple[str, ...]:
    warnings = []
    if args.music_meta is not None and not args.skill:
        warnings.append("--music-meta has no effect without --skill")
    if args.note_ext is not None and args.note_host is None:
        warnings.append("--note-ext has no effect without --note-host (the note art is embedded)")
    if args.target_segment_seconds is not None:
        warnings.append("--target-segment-seconds has no effect: columns follow the chart's "
                        "sentence lengths")
    return tuple(warnings)


def plan_drawing(args: argparse.Namespace, charts: Sequence[str]) -> DrawingPlan:
    """The drawing options of ARGS, checked (``UsageError``); CHARTS are the charts named."""
    if args.offline_notes and args.note_ext is not None:
        raise UsageError("argument --note-ext: not allowed with argument --offline-notes")
    files = SideFiles.of(args)
    _check_stdin_once(charts, files)
    # "http://x/" must not give "http://x//notes_0.png".
    host = None if args.note_host is None else (args.note_host.rstrip("/") or args.note_host)
    if args.encoding is not None:
        try:
            codecs.lookup(args.encoding)
        except LookupError:
            raise UsageError(f"argument --encoding: unknown encoding {args.encoding!r}") from None
    marks, mark_seconds, mark_warnings = _time_marks(args)
    layout = replace(_layout(args), time_marks=marks, time_mark_seconds=mark_seconds)
    return DrawingPlan(
        files=files, theme=args.theme, skill=args.skill, generator=args.generator,
        note_host=host, note_ext=args.note_ext if host is not None else None,
        target_segment_seconds=args.target_segment_seconds,
        warnings=_no_effect(args) + mark_warnings,
        encoding=args.encoding, layout=layout,
    )


def check_one_chart(charts: Sequence[str], is_dir: Callable[[str], bool]) -> None:
    """Without --out-dir: exactly one chart, and no folder."""
    if len(charts) > 1 or is_dir(charts[0]):
        raise UsageError("several charts, or a folder, need --out-dir")


def _read(side: SideFile, paths: tuple[str, ...]) -> Any:
    if side.repeatable:
        return tuple(item for path in paths for item in side.read(path))
    return side.read(paths[0]) if paths else None


def _named(path: str | None, value: Any) -> _engine.Named[Any] | None:
    return None if path is None else _engine.Named(label(path), value)


def read_drawing(plan: DrawingPlan) -> _engine.Drawing:
    """Read the side files of PLAN (raises ``Failure``): what every chart is drawn with."""
    files = plan.files
    read = {side.dest: _read(side, files.paths[side.dest]) for side in SIDE_FILES}
    lyric = files.one("lyric")
    if lyric is not None and not _engine.lyric_has_words(read["lyric"]):
        warn(f"{label(lyric)}: the lyric has no words; nothing is drawn beside the lanes")
    return _engine.Drawing(
        theme=plan.theme, style_sheet=read["style_sheet"], note_host=plan.note_host,
        note_ext=plan.note_ext, rebase=_named(files.one("rebase"), read["rebase"]),
        lyric=read["lyric"], skill=plan.skill,
        music_meta=_named(files.one("music_meta"), read["music_meta"]),
        generator=plan.generator, target_segment_seconds=plan.target_segment_seconds,
        font_paths=files.paths["font_path"], font_dirs=files.paths["font_dir"],
        jacket=read["jacket"], fonts=read["font_path"] + read["font_dir"],
        layout=plan.layout,
    )


def watched_paths(chart: str, files: SideFiles) -> list[str]:
    """The chart and every file it is drawn from, as they are now."""
    return [chart, *(path for side, given in files.given() for path in side.watched(given))]
