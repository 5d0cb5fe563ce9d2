"""Reading the files named on the command line, and writing the pictures.

'-' stands for standard input or output. Every failure names the file, with the
reason in the form of the module's own file errors.

Reading is bounded: every file is read up to a limit given by its kind (``CHART_LIMIT``,
``TEXT_LIMIT``, ``MEDIA_LIMIT``), and only a regular file (or '-') is read, so a pipe or
a device named as a side file is refused instead of blocking or filling the memory.
Writing is atomic: a picture goes to a temporary file in the target's folder and is
renamed into place, so a failure or Ctrl-C leaves no partial file, and a symbolic link
at the target is replaced, not followed. A device or pipe at the target (/dev/null) is
written to as it is.
"""

from __future__ import annotations

import os
import stat
import sys
import tempfile
from typing import BinaryIO, Callable, Iterable, Sequence

from quorvel_scores_cli.messages import Failure

STDIN = "-"
STDIN_LABEL = "standard input"
STDOUT_LABEL = "standard output"

MIB = 1 << 20
#: A chart read here (standard input, --encoding): the reader's own limit.
CHART_LIMIT = 256 * MIB
#: A rebase description, lyric, music meta or style sheet.
TEXT_LIMIT = 16 * MIB
#: A jacket image or a font.
MEDIA_LIMIT = 32 * MIB
_CHUNK = 1 << 16

# The permissions a new file gets (the temporary file is made private first).
_UMASK = os.umask(0)
os.umask(_UMASK)


def label(path: str) -> str:
    """The file's name in messages."""
    return STDIN_LABEL if path == STDIN else path


def os_reason(error: OSError) -> str:
    # Same form as the module's own file errors: "No such file or directory (os error 2)".
    if error.errno is not None and error.strerror:
        return f"{error.strerror} (os error {error.errno})"
    return str(error)


def _limit_text(limit: int) -> str:
    return f"larger than {limit // MIB} MiB" if limit >= MIB else f"larger than {limit} bytes"


def read_stream(stream: BinaryIO, limit: int, deadline: Callable[[], None] | None = None) -> bytes:
    """At most LIMIT bytes of STREAM; ``ValueError`` beyond (DEADLINE is called between reads)."""
    parts: list[bytes] = []
    size = 0
    while True:
        if deadline is not None:
            deadline()
        chunk = stream.read(min(_CHUNK, limit + 1 - size))
        if not chunk:
            return b"".join(parts)
        parts.append(chunk)
        size += len(chunk)
        if size > limit:
            raise ValueError(_limit_text(limit))


def not_regular(mode: int) -> str | None:
    """Why a file of MODE is not read, or None for a regular file."""
    if stat.S_ISREG(mode):
        return None
    if stat.S_ISDIR(mode):
        return "Is a directory (os error 21)"
    return "not a regular file (a device, pipe or socket); name a file, or '-' for standard input"


def open_regular(path: str, flags: int = 0) -> int:
    """A descriptor of the regular file PATH; ``OSError`` or ``ValueError`` (why not)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0) | flags)
    try:
        why = not_regular(os.fstat(fd).st_mode)
        if why is not None:
            raise ValueError(why)
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return fd


def read_bytes(path: str, limit: int = TEXT_LIMIT) -> bytes:
    """The file PATH ('-': standard input), a regular file of at most LIMIT bytes."""
    try:
        if path == STDIN:
            return read_stream(sys.stdin.buffer, limit)
        with os.fdopen(open_regular(path), "rb") as stream:
            return read_stream(stream, limit)
    except OSError as error:
        raise Failure(label(path), os_reason(error)) from None
    except ValueError as error:
        raise Failure(label(path), str(error)) from None


def read_text(path: str, limit: int = TEXT_LIMIT) -> str:
    """Whole file as text, exactly as written (no newline translation).

    A leading UTF-8 byte-order mark is dropped: editors on some systems add one, and
    left in place it would hide the first lyric line or break the JSON.
    """
    data = read_bytes(path, limit)
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise Failure(label(path), f"not valid UTF-8 text (byte {error.start})") from None


def _encoded(pieces: Iterable[str]) -> Iterable[bytes]:
    for piece in pieces:
        yield piece.encode("utf-8")


def _is_special(path: str) -> bool:
    """Whether PATH is an existing device or pipe (written to as it is, never replaced)."""
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return False
    return stat.S_ISCHR(mode) or stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode) or stat.S_ISBLK(mode)


def _stage(path: str, chunks: Iterable[bytes]) -> str:
    """CHUNKS written to a new temporary file beside PATH; its name."""
    folder, name = os.path.split(path)
    fd, temporary = tempfile.mkstemp(prefix=f".{name[:64]}.", suffix=".part", dir=folder or ".")
    try:
        with os.fdopen(fd, "wb") as out:
            os.fchmod(out.fileno(), 0o666 & ~_UMASK)
            for chunk in chunks:
                out.write(chunk)
    except BaseException:
        _discard([temporary])
        raise
    return temporary


def _discard(temporaries: Sequence[str]) -> None:
    for temporary in temporaries:
        try:
            os.unlink(temporary)
        except OSError:
            pass


def write_files(files: Sequence[tuple[str, Callable[[], Iterable[bytes]]]]) -> None:
    """Write each (path, its bytes) whole, or none: temporary files, then renamed into place.

    The bytes are made (e.g. a tile rendered) while its temporary file is open; a
    failure or Ctrl-C before the renames removes the temporary files.
    """
    staged: list[tuple[str, str]] = []
    current = ""
    try:
        for path, make in files:
            current = path
            if _is_special(path):
                with open(path, "wb") as out:
                    for chunk in make():
                        out.write(chunk)
                continue
            staged.append((_stage(path, make()), path))
        for temporary, path in staged:
            current = path
            os.replace(temporary, path)
    except BaseException as error:
        _discard([temporary for temporary, _ in staged])
        if isinstance(error, OSError):
            raise Failure(current, os_reason(error)) from None
        raise


def write_text_file(path: str, pieces: Iterable[str]) -> None:
    write_files([(path, lambda: _encoded(pieces))])


def write_bytes_file(path: str, data: bytes) -> None:
    write_files([(path, lambda: (data,))])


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


def same_file(a: str, b: str) -> bool:
    """Whether the paths A and B name one file (after '..' and symbolic links)."""
    if STDIN in (a, b):
        return False
    try:
        return os.path.samefile(a, b)
    except (OSError, ValueError):
        return os.path.realpath(a) == os.path.realpath(b)


def input_named(path: str, inputs: Iterable[tuple[str, str]]) -> str | None:
    """What the output PATH would overwrite among INPUTS ((what, path)), or None."""
    for what, given in inputs:
        if same_file(path, given):
            return what
    return None
