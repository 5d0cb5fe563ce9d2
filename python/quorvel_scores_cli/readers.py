"""How each kind of side file is read: text, a JSON object, fonts, a folder of fonts."""

from __future__ import annotations

import json
from pathlib import Path
from typing import Any

from quorvel_scores_cli.files import MEDIA_LIMIT, label, os_reason, read_bytes, read_text
from quorvel_scores_cli.media import FONT_KINDS, FONT_SUFFIXES, Media, font_type
from quorvel_scores_cli.messages import Failure, warn


def read_json_object(path: str) -> dict[str, Any]:
    text = read_text(path)
    try:
        value = json.loads(text)
    except json.JSONDecodeError as error:
        raise Failure(label(path), f"invalid JSON: {error}") from None
    except RecursionError:
        raise Failure(label(path), "invalid JSON: nested too deeply") from None
    if not isinstance(value, dict):
        raise Failure(label(path), "expected a JSON object")
    return value


def read_font(path: str) -> tuple[Media, ...]:
    """The font file PATH ('-': standard input); none (with a warning) when its bytes are
    no font this program embeds."""
    data = read_bytes(path, MEDIA_LIMIT)
    mime = font_type(data)
    if mime is None:
        warn(f"{label(path)}: not a font file this program can embed ({FONT_KINDS}); ignored")
        return ()
    return (Media(mime, data),)


def _font_files(folder: str) -> list[Path]:
    try:
        return sorted(p for p in Path(folder).iterdir()
                      if p.suffix.lower() in FONT_SUFFIXES and p.is_file())
    except OSError as error:
        raise Failure(folder, os_reason(error)) from None


def read_font_folder(folder: str) -> tuple[Media, ...]:
    """Every font file in FOLDER (by its name, then checked by its bytes), in name order."""
    fonts = tuple(font for p in _font_files(folder) for font in read_font(str(p)))
    if not fonts:
        warn(f"{folder}: no font files ({', '.join(FONT_SUFFIXES)}) to embed")
    return fonts


def the_file(path: str) -> list[str]:
    """The paths to watch for a side file: the file itself."""
    return [path]


def folder_entries(folder: str) -> list[str]:
    """The paths to watch for a folder: what is in it now (or the folder, unreadable)."""
    try:
        return [str(p) for p in sorted(Path(folder).iterdir())]
    except OSError:
        return [folder]
