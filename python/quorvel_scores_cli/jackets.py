"""Which jacket a picture shows: the one given with --jacket, the chart's own, or the
shipped placeholder. Every choice is an image as bytes with its type, checked by its
bytes (a data URL given on the command line is decoded and checked like a file)."""

from __future__ import annotations

import functools
import re
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path
from quorvel_scores_cli.files import label, read_bytes
from quorvel_scores_cli.media import IMAGE_KINDS, PLACEHOLDER_JACKET, Media, image_type
from quorvel_scores_cli.messages import Failure

URL = re.compile(r"[A-Za-z][A-Za-z0-9+.-]+:")
FETCH_SECONDS = 30
# A jacket is a picture of a few hundred kilobytes; a chart naming something far larger
# (or a device such as /dev/zero) gets the placeholder instead of filling the memory.
MAX_BYTES = 32 << 20


def _scheme(source: str) -> str:
    return source.split(":", 1)[0].lower() if URL.match(source) else ""


def _file_path(url: str) -> str:
    return urllib.request.url2pathname(urllib.parse.urlparse(url).path)


def _image(subject: str, data: bytes) -> Media:
    mime = image_type(data)
    if mime is None:
        raise Failure(subject, f"not a {IMAGE_KINDS} image")
    return Media(mime, data)


def _fetch(url: str) -> Media:
    try:
        with urllib.request.urlopen(url, timeout=FETCH_SECONDS) as response:
            data = response.read(MAX_BYTES + 1)
    except (urllib.error.URLError, OSError, ValueError) as error:
        reason = getattr(error, "reason", None) or error
        raise Failure(url, f"cannot fetch the jacket: {reason}") from None
    if len(data) > MAX_BYTES:
        raise Failure(url, f"larger than {MAX_BYTES >> 20} MB")
    return _image(url, data)


def _data_url(url: str) -> Media:
    try:
        with urllib.request.urlopen(url) as response:
            data = response.read(MAX_BYTES + 1)
    except (urllib.error.URLError, OSError, ValueError) as error:
        raise Failure(label(url[:40]), f"not a valid data URL: {error}") from None
    return _image(label(url[:40]), data)


def read_jacket(source: str) -> Media:
    """The jacket named by --jacket: a file, '-', or an http, https, file or data URL."""
    scheme = _scheme(source)
    if scheme == "data":
        return _data_url(source)
    if scheme in ("http", "https", "ftp"):
        return _fetch(source)
    if scheme == "file":
        source = _file_path(source)
    elif scheme:
        raise Failure(source, "a jacket URL must be http, https, file or data")
    return _image(label(source), read_bytes(source))


def watched_files(source: str) -> list[str]:
    """The file to watch for changes of the --jacket SOURCE (none for a URL)."""
    return [] if URL.match(source) else [source]


@functools.lru_cache(maxsize=1)
def placeholder() -> Media:
    return Media("image/svg+xml", PLACEHOLDER_JACKET.read_bytes())


def chart_jacket(href: str | None, chart_dir: Path) -> Media:
    """The chart's own jacket when it names a readable image beside it, else the placeholder."""
    if href and URL.match(href):
        if not href.lower().startswith("file:"):
            return placeholder()
        href = _file_path(href)
    if not href:
        return placeholder()
    path = chart_dir / href
    try:
        if not path.is_file() or path.stat().st_size > MAX_BYTES:
            return placeholder()
        data = path.read_bytes()
    except (OSError, ValueError):
        return placeholder()
    mime = image_type(data)
    return placeholder() if mime is None else Media(mime, data)
