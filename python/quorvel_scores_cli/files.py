"""Reading the files named on the command line, and writing the pictures.

'-' stands for standard input or output. Every failure names the file, with the
reason in the form of the module's own file errors.
"""

from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import BinaryIO, Iterable

from quorvel_scores_cli.messages import Failure

STDIN = "-"
STDIN_LABEL = "standard input"
STDOUT_LABEL = "standard output"


def label(path: str) -> str:
    """The file's name in messages."""
    return STDIN_LABEL if path == STDIN else path


def os_reason(error: OSError) -> str:
    # Same form as the module's own file errors: "No such file or directory (os error 2)".
    if error.errno is not None and error.strerror:
        return f"{error.strerror} (os error {error.errno})"
    return str(error)


def read_bytes(path: str) -> bytes:
    try:
        if path == STDIN:
            return sys.stdin.buffer.read()
        return Path(path).read_bytes()
    except OSError as error:
        raise Failure(label(path), os_reason(error)) from None


def read_text(path: str) -> str:
    """Whole file as text, exactly as written (no newline translation).

    A leading UTF-8 byte-order mark is dropped: editors on some systems add one, and
    left in place it would hide the first lyric line or break the JSON.
    """
    data = read_bytes(path)
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise Failure(label(path), f"not valid UTF-8 text (byte {error.start})") from None


def _encoded(pieces: Iterable[str]) -> Iterable[bytes]:
    for piece in pieces:
        yield piece.encode("utf-8")


def write_text_file(path: str, pieces: Iterable[str]) -> None:
    try:
        with open(path, "wb") as out:
            for data in _encoded(pieces):
                out.write(data)
    except OSError as error:
        raise Failure(path, os_reason(error)) from None


def write_bytes_file(path: str, data: bytes) -> None:
    try:
        Path(path).write_bytes(data)
    except OSError as error:
        raise Failure(path, os_reason(error)) from None


def _silence_stdout() -> None:
    # Unwritten bytes would be flushed again (and fail again) at exit.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())


def _stdout_failed(error: OSError) -> Failure:
    """The failure to report; a broken pipe is raised as it is (the reader went away)."""
    _silence_stdout()
    if isinstance(error, BrokenPipeError):
        raise error  # e.g. piped into head: stop quietly
    return Failure(STDOUT_LABEL, os_reason(error))


def write_text_stdout(pieces: Iterable[str]) -> None:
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
        raise _stdout_failed(error) from None


def write_bytes_stdout(data: bytes) -> None:
    stream: BinaryIO | None = getattr(sys.stdout, "buffer", None)
    if stream is None:
        raise Failure(STDOUT_LABEL, "cannot write binary data")
    try:
        stream.write(data)
        stream.flush()
    except OSError as error:
        raise _stdout_failed(error) from None
