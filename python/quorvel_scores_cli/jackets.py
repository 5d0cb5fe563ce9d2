"""Which jacket a picture shows: the one given with --jacket, the chart's own, or the
shipped placeholder. Every choice is an image as bytes with its type, checked by its
bytes (a data URL given on the command line is decoded and checked like a file).

The chart's own jacket (its ``#JACKET`` or its rebase description's ``meta.jacket``)
comes from a file someone else wrote: it is read only from inside the chart's folder
(after '..' and symbolic links are resolved), only as a regular file that is an image
by its bytes and within ``MAX_BYTES``; anything else gives the placeholder and a reason
for the warning. A jacket named with --jacket is the user's choice and read as given;
a URL is fetched over http or https only (redirects too), within one deadline for the
whole fetch and ``MAX_BYTES``, once per run.
"""

from __future__ import annotations

import functools
import os
import re
import threading
import time
import urllib.parse
from pathlib import Path
from typing import TYPE_CHECKING, Any

from quorvel_scores_cli.files import MEDIA_LIMIT, label, open_regular, read_bytes, read_stream
from quorvel_scores_cli.media import IMAGE_KINDS, PLACEHOLDER_JACKET, Media, image_type
from quorvel_scores_cli.messages import Failure

# urllib.request (with http, ssl and email) is imported only for a URL: most pictures
# show the chart's own jacket or none, and a run should not pay for it.
if TYPE_CHECKING:
    import urllib.request

URL = re.compile(r"[A-Za-z][A-Za-z0-9+.-]+:")
#: One deadline for a whole fetch: connecting, every redirect and the body.
FETCH_SECONDS = 30.0
FETCH_SCHEMES = ("http", "https")
# A jacket is a picture of a few hundred kilobytes; something far larger (or a device
# such as /dev/zero) is refused instead of filling the memory.
MAX_BYTES = MEDIA_LIMIT
MAX_REDIRECTS = 10


def _scheme(source: str) -> str:
    return source.split(":", 1)[0].lower() if URL.match(source) else ""


def _file_path(url: str) -> str:
    import urllib.request

    return urllib.request.url2pathname(urllib.parse.urlparse(url).path)


def _image(subject: str, data: bytes) -> Media:
    mime = image_type(data)
    if mime is None:
        raise Failure(subject, f"not a {IMAGE_KINDS} image")
    return Media(mime, data)


def _opener() -> urllib.request.OpenerDirector:
    import urllib.error
    import urllib.request

    class Redirects(urllib.request.HTTPRedirectHandler):
        """Follows a redirect to http or https only; a loop is one short reason."""

        max_redirections = MAX_REDIRECTS
        max_repeats = 2
        inf_msg = "a redirect loop: "

        def redirect_request(self, req: Any, fp: Any, code: int, msg: str, headers: Any,
                             newurl: str) -> Any:
            scheme = urllib.parse.urlsplit(newurl).scheme.lower()
            if scheme not in FETCH_SCHEMES:
                raise urllib.error.URLError(
                    f"a redirect to {scheme or 'a relative'}: is refused (only http and https)")
            return super().redirect_request(req, fp, code, msg, headers, newurl)

    opener = urllib.request.OpenerDirector()
    for handler in (urllib.request.ProxyHandler(), urllib.request.HTTPHandler(),
                    urllib.request.HTTPSHandler(), urllib.request.HTTPDefaultErrorHandler(),
                    urllib.request.HTTPErrorProcessor(), Redirects()):
        opener.add_handler(handler)
    return opener


def _download(url: str, seconds: float) -> bytes:
    """The body at URL within SECONDS (socket timeouts, and the clock between reads)."""
    end = time.monotonic() + seconds

    def deadline() -> None:
        if time.monotonic() > end:
            raise TimeoutError(f"no whole answer within {seconds:g} s")

    with _opener().open(url, timeout=seconds) as response:
        return read_stream(response, MAX_BYTES, deadline)


def _reason(error: BaseException) -> str:
    import urllib.error

    if isinstance(error, urllib.error.HTTPError):
        return f"HTTP {error.code} {error.reason}" if error.code < 300 or error.code >= 400 \
            else str(error.reason)
    reason = getattr(error, "reason", None) or error
    return " ".join(str(reason).split())


def _fetch_now(url: str, seconds: float) -> Media:
    result: list[Any] = []

    def fetch() -> None:
        try:
            result.append(_download(url, seconds))
        except BaseException as error:  # noqa: BLE001 - handed to the waiting thread
            result.append(error)

    # The thread bounds what the socket timeouts do not (a slow name lookup).
    worker = threading.Thread(target=fetch, name="fetch-jacket", daemon=True)
    worker.start()
    worker.join(seconds + 1)
    if not result:
        raise Failure(url, f"cannot fetch the jacket: no whole answer within {seconds:g} s")
    outcome = result[0]
    if isinstance(outcome, ValueError):  # beyond MAX_BYTES
        raise Failure(url, str(outcome))
    if isinstance(outcome, BaseException):
        raise Failure(url, f"cannot fetch the jacket: {_reason(outcome)}")
    return _image(url, outcome)


_fetched: dict[str, Media | Failure] = {}
_fetch_lock = threading.Lock()


def _fetch(url: str) -> Media:
    """URL fetched once per run (the preview redraws without fetching again)."""
    with _fetch_lock:
        if url not in _fetched:
            try:
                _fetched[url] = _fetch_now(url, FETCH_SECONDS)
            except Failure as failure:
                _fetched[url] = failure
        outcome = _fetched[url]
    if isinstance(outcome, Failure):
        raise outcome
    return outcome


def _data_url(url: str) -> Media:
    import urllib.error
    import urllib.request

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
    if scheme in FETCH_SCHEMES:
        return _fetch(source)
    if scheme == "file":
        source = _file_path(source)
    elif scheme:
        raise Failure(source, "a jacket URL must be http, https, file or data")
    return _image(label(source), read_bytes(source, MAX_BYTES))


def watched_files(source: str) -> list[str]:
    """The file to watch for changes of the --jacket SOURCE (none for a URL)."""
    return [] if URL.match(source) else [source]


@functools.lru_cache(maxsize=1)
def placeholder() -> Media:
    return Media("image/svg+xml", PLACEHOLDER_JACKET.read_bytes())


class _Refused(Exception):
    """Why the chart's jacket is not read."""


def _inside(href: str, folder: Path) -> str:
    """The real path HREF names inside FOLDER; ``_Refused`` for anything else."""
    scheme = _scheme(href)
    if scheme == "file":
        path = _file_path(href)
    elif scheme:
        raise _Refused("a URL: only a file in the chart's folder is read")
    elif os.path.isabs(href) or href.startswith("~"):
        raise _Refused("an absolute path: only a file in the chart's folder is read")
    else:
        path = href
    try:
        base = os.path.realpath(folder)
        target = os.path.realpath(os.path.join(base, path))
    except (OSError, ValueError):
        raise _Refused("not a file name") from None
    if os.path.commonpath([base, target]) != base or target == base:
        raise _Refused("outside the chart's folder")
    return target


def file_inside(href: str, folder: Path) -> tuple[str | None, str | None]:
    """The real path of the file HREF (a name the chart gives) inside FOLDER, confined as
    the chart's jacket is; else None and why it is not used."""
    try:
        return _inside(href, folder), None
    except _Refused as refused:
        return None, str(refused)


def _read_inside(target: str) -> Media:
    try:
        # After realpath no link is left in TARGET; O_NOFOLLOW refuses one put there since.
        with os.fdopen(open_regular(target, getattr(os, "O_NOFOLLOW", 0)), "rb") as stream:
            data = read_stream(stream, MAX_BYTES)
    except OSError as error:
        raise _Refused(error.strerror or str(error)) from None
    except ValueError as error:
        raise _Refused(str(error)) from None
    mime = image_type(data)
    if mime is None:
        raise _Refused(f"not a {IMAGE_KINDS} image")
    return Media(mime, data)


def chart_jacket(href: str | None, folder: Path | None) -> tuple[Media, str | None]:
    """The chart's own jacket HREF, read from its FOLDER (None: it has none), or the
    placeholder and why HREF is not used (None when the chart names no jacket)."""
    if not href:
        return placeholder(), None
    try:
        if folder is None:
            raise _Refused("a chart read from standard input has no folder to read it from")
        return _read_inside(_inside(href, folder)), None
    except _Refused as refused:
        return placeholder(), str(refused)


def unused_jacket_warning(chart_label: str, href: str, why: str) -> str:
    return (f'{chart_label}: the jacket it names, "{href}", is not used: {why}; '
            "the picture shows the placeholder")
