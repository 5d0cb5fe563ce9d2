"""Type information for quorvel_scores_cli._native, the command's drawing module."""

import os
from collections.abc import Sequence
from typing import Any, Literal, SupportsFloat, SupportsIndex, TypeAlias, final

import quorvel_scores_rs

_Path: TypeAlias = str | os.PathLike[str]
_FloatLike: TypeAlias = SupportsFloat | SupportsIndex
_MusicMeta: TypeAlias = dict[str, Any]
_Theme: TypeAlias = Literal["plain", "light", "dark"]
_TimeMarks: TypeAlias = Literal["none", "seconds", "bars"]
# (line, column, "error" | "warning", code, message)
_Diagnostic: TypeAlias = tuple[int, int, str, str, str]

@final
class Chart:
    """A chart, read and re-timed once; render draws it."""

    @staticmethod
    def open(path: _Path, *, rebase_json: str | None = None) -> Chart:
        """Read a chart file (SUS or chart JSON), re-timed by rebase_json when given."""

    @staticmethod
    def from_text(text: str, *, rebase_json: str | None = None) -> Chart:
        """Read chart text of either format, re-timed by rebase_json when given."""

    @staticmethod
    def from_score(score: quorvel_scores_rs.Score) -> Chart:
        """A copy of the chart a quorvel_scores_rs.Score holds, as it is now (re-timed too)."""

    def code_points(self, *, lyric_content: str | None = None, generator: str | None = None) -> str:
        """Every character the picture's texts can hold (with this lyric and generator), each once, in order."""

    @staticmethod
    def line_bars_file(path: _Path) -> dict[int, int]:
        """The chart file's lines that write notes: {line: the bar (whole) of its earliest note}; where the picture shows what a finding of check_file on that line is about."""

    @staticmethod
    def line_bars_text(text: str, *, json: bool | None = None) -> dict[int, int]:
        """As line_bars_file, of chart text; json=None tells the format by the content."""

    @property
    def jacket(self) -> str | None:
        """The jacket name the chart gives; None when it gives none or an empty one."""

    @property
    def has_notes(self) -> bool:
        """Whether the chart has any note."""

    @property
    def wave(self) -> str | None:
        """The song file the chart names (#WAVE); None when it names none."""

    @property
    def wave_offset(self) -> float | None:
        """The song's offset the chart gives (#WAVEOFFSET) in seconds; None when it gives none or not a number."""

    @property
    def note_count(self) -> int:
        """The number of active notes; a page without columns and a positive count has all of them at bar 0."""

    def facts(self) -> dict[str, Any]:
        """The chart's facts: metadata, length, tempi, note counts, combo, density, bars, events."""

    def render(
        self,
        *,
        lyric_content: str | None = None,
        note_host: str | None = None,
        style_sheet: str | None = None,
        skill: bool = False,
        music_meta: _MusicMeta | None = None,
        target_segment_seconds: _FloatLike | None = None,
        generator: str | None = None,
        note_asset_extension: str | None = None,
        font_paths: Sequence[_Path] | None = None,
        font_dirs: Sequence[_Path] | None = None,
        theme: _Theme = "plain",
        fit_title: bool = False,
        embed_note_art: bool = False,
        jacket: tuple[str, bytes] | None = None,
        fonts: Sequence[tuple[str, bytes]] = (),
        raster_form: bool = False,
        viewport: tuple[float, float, float, float] | None = None,
        header_facts: bool = False,
        legend: bool = False,
        density: bool = False,
        time_marks: _TimeMarks = "none",
        time_mark_seconds: int = 10,
        lane_width: SupportsIndex | None = None,
        note_size: SupportsIndex | None = None,
        time_height: _FloatLike | None = None,
    ) -> Page:
        """Draw the chart with the options and the picture's extras."""

    def time_map(
        self,
        *,
        lyric_content: str | None = None,
        note_host: str | None = None,
        style_sheet: str | None = None,
        skill: bool = False,
        music_meta: _MusicMeta | None = None,
        target_segment_seconds: _FloatLike | None = None,
        generator: str | None = None,
        note_asset_extension: str | None = None,
        font_paths: Sequence[_Path] | None = None,
        font_dirs: Sequence[_Path] | None = None,
        theme: _Theme = "plain",
        fit_title: bool = False,
        embed_note_art: bool = False,
        jacket: tuple[str, bytes] | None = None,
        fonts: Sequence[tuple[str, bytes]] = (),
        raster_form: bool = False,
        viewport: tuple[float, float, float, float] | None = None,
        header_facts: bool = False,
        legend: bool = False,
        density: bool = False,
        time_marks: _TimeMarks = "none",
        time_mark_seconds: int = 10,
        lane_width: SupportsIndex | None = None,
        note_size: SupportsIndex | None = None,
        time_height: _FloatLike | None = None,
    ) -> dict[str, Any]:
        """Where each moment lies on the page render draws with the same arguments: {'width', 'height', 'time_height', 'lanes': (left, width) in a column, 'segments': one dict per column (start and end seconds and bars, left, width, top, y_start, y_end), 'bars': the seconds of each bar line, 'notes': the seconds of the notes that count, 'digests': one int per bar, what it draws (empty for very long slides)}."""

@final
class Page:
    """A drawn page: its SVG text and what the caller learns of it."""

    @property
    def svg(self) -> str:
        """The SVG document."""

    @property
    def width(self) -> float:
        """The page's width."""

    @property
    def height(self) -> float:
        """The page's height."""

    @property
    def columns(self) -> list[tuple[float, float]]:
        """Each column's left edge and width on the page, left to right."""

def check_file(path: _Path) -> list[_Diagnostic]:
    """What loading the chart file would say, in file order: [(line, column, 'error' | 'warning', code, message)]."""

def check_text(text: str, *, json: bool | None = None) -> list[_Diagnostic]:
    """What loading the chart text would say, as check_file; json=None tells the format by the content."""

def _parameter_tables() -> dict[str, tuple[str, bool, int, list[tuple[str, str | None, str]]]]:
    """Every parameter list made from the tables: qualified name -> (module, whether it is a method, how many
    may be given by position, [(name, shown default, stub type)])."""

class Error(Exception):
    """A failure of the chart or the picture the command asked for."""

class ChartError(Error):
    """The chart cannot be read: the file, its encoding or its content."""

class RebaseError(Error):
    """The rebase description is not valid."""

class MusicMetaError(Error):
    """The contents of the music_meta dict are not what a drawing takes."""

class TooLargeError(Error):
    """The picture is beyond the drawing's work budget."""

class StyleError(Error):
    """The style sheet uses a custom property no rule defines, so the renderer's form cannot be written."""

class InternalError(Error):
    """A failed internal check; the call was abandoned and left no partial result."""
