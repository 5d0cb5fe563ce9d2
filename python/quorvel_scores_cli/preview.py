"""The live preview: a page on 127.0.0.1 that shows a chart's picture and follows edits.

One thread watches the chart and its side files (their size and modification time, a
few times a second) and renders the picture once per change; the page gets each new
version through server-sent events and only then fetches the picture, so page loads
never render. A chart that fails to read shows its one-line error instead, until the
next change that reads again. Standard library only.

The server answers only its own page: a request whose ``Host`` is not the address it
listens on (127.0.0.1:PORT, localhost:PORT, [::1]:PORT) gets 403, so a page of another
site that points a name of its own at 127.0.0.1 reads nothing; no answer allows other
origins; any path but the page's own routes is 404. It stays open to the page when
others misbehave: a request line and headers are read within ``REQUEST_SECONDS`` and
``HEADER_BYTES``, at most ``MAX_STREAMS`` event streams and ``MAX_HANDLERS`` connections
are served at once (beyond: 503), and an answer not taken within ``WRITE_SECONDS`` ends
its connection.

The page plays the chart's song beside the picture: ``/music`` serves the song file with
range requests (206 Partial Content, 416 for a range beyond the file), and
``/preview.json`` gives what the page needs to place a moment on the picture (the time
map the core computed), the notes' times for the hit sounds, each bar's digest to find
the first bar a save redrew, and the check's diagnostics. The page itself (HTML, script
and style) is in ``preview_page/``.
"""

from __future__ import annotations

import html
import http.server
import json
import os
import re
import socket
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Callable, Sequence, Union

from quorvel_scores_cli.files import open_regular

POLL_SECONDS = 0.25
# An open event stream wakes at least this often, to notice a stopping server.
_IDLE_SECONDS = 10.0
#: The whole request line and headers must arrive within this time ...
REQUEST_SECONDS = 10.0
#: ... and within this many bytes.
HEADER_BYTES = 16 * 1024
#: An answer (or an event) the client does not take within this time ends the connection.
WRITE_SECONDS = 30.0
#: Event streams open at once (a page needs one).
MAX_STREAMS = 16
#: Connections served at once, streams included.
MAX_HANDLERS = 32
ROUTES = ("/", "/picture.svg", "/state", "/events", "/preview.json", "/music")
#: Bytes of the song sent per write.
_SONG_CHUNK = 64 * 1024
_BUSY = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
         b"Connection: close\r\n\r\n")

@dataclass(frozen=True)
class Song:
    """The song file the page plays: as given on the command line, or the chart's own
    (already confined to its folder: opened without following a link put there since)."""

    path: str
    chart_own: bool = False


@dataclass(frozen=True)
class Built:
    """One rendering: the picture or the one-line error, the page's details (JSON) and
    the song (None: keep the last one)."""

    svg: bytes | None
    error: str | None
    details: bytes = b"{}"
    song: Song | None = None


Build = Callable[[], Union[Built, "tuple[bytes | None, str | None]"]]

_PAGE_FILES = Path(__file__).with_name("preview_page")


def _page_text(title: str) -> bytes:
    # Character references mean nothing inside <script>: the title goes in as a JSON
    # string, with the characters that could end the script element escaped.
    title_js = json.dumps(title).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    page = (_PAGE_FILES / "page.html").read_text(encoding="utf-8")
    parts = {
        "@STYLE@": (_PAGE_FILES / "page.css").read_text(encoding="utf-8"),
        "@SCRIPT@": (_PAGE_FILES / "page.js").read_text(encoding="utf-8"),
    }
    for key, value in parts.items():
        page = page.replace(key, value)
    return page.replace("@TITLE_JS@", title_js).replace("@TITLE@", html.escape(title)).encode()


class Preview:
    """The current picture (or error) of one chart, re-rendered when its files change."""

    def __init__(self, build: Build, paths: Callable[[], Sequence[str]]) -> None:
        self._build = build
        self._paths = paths
        self._changed = threading.Condition()
        self.version = 0
        self.svg: bytes | None = None
        self.error: str | None = None
        self.details = b"{}"
        self.song: Song | None = None
        self._stamp: tuple[object, ...] | None = None
        self.stopping = threading.Event()

    def _stamps(self) -> tuple[object, ...]:
        stamps: list[object] = []
        for path in self._paths():
            try:
                info = os.stat(path)
                stamps.append((path, info.st_mtime_ns, info.st_size))
            except OSError:
                stamps.append((path, None))
        return tuple(stamps)

    def refresh(self) -> bool:
        """Render again if a watched file changed since the last rendering."""
        stamp = self._stamps()
        if stamp == self._stamp:
            return False
        built = self._build()
        if not isinstance(built, Built):
            built = Built(*built)
        with self._changed:
            # Files can change while rendering; the next poll then renders again.
            self._stamp = stamp
            self.svg, self.error, self.details = built.svg, built.error, built.details
            if built.song is not None:
                self.song = built.song
            self.version += 1
            self._changed.notify_all()
        return True

    def state(self) -> dict[str, object]:
        return {"version": self.version, "error": self.error}

    def wait_newer(self, version: int, timeout: float) -> dict[str, object] | None:
        with self._changed:
            self._changed.wait_for(lambda: self.version != version or self.stopping.is_set(),
                                   timeout)
            return self.state() if self.version != version else None

    def watch(self) -> None:
        while not self.stopping.wait(POLL_SECONDS):
            self.refresh()

    def stop(self) -> None:
        self.stopping.set()
        with self._changed:
            self._changed.notify_all()


class _Request:
    """The client's stream while a request is read: bounded in bytes and in time."""

    def __init__(self, raw: Any, connection: socket.socket) -> None:
        self._raw = raw
        self._connection = connection
        self.start()

    def start(self) -> None:
        self.left = HEADER_BYTES
        self.end = time.monotonic() + REQUEST_SECONDS
        self.exceeded = False

    def readline(self, size: int = -1) -> bytes:
        remaining = self.end - time.monotonic()
        if remaining <= 0:
            raise TimeoutError("the request took too long")
        self._connection.settimeout(remaining)
        if self.left <= 0:
            self.exceeded = True
            return b""
        want = self.left + 1 if size < 0 else min(size, self.left + 1)
        line: bytes = self._raw.readline(want)
        self.left -= len(line)
        if self.left < 0:
            self.exceeded = True
        return line

    def __getattr__(self, name: str) -> Any:
        return getattr(self._raw, name)


def _handler(preview: Preview, title: str, port: Callable[[], int],
             streams: threading.BoundedSemaphore) -> type[http.server.BaseHTTPRequestHandler]:
    page = _page_text(title)

    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = "quorvel-scores-watch"
        protocol_version = "HTTP/1.1"
        rfile: Any

        def log_message(self, format: str, *args: object) -> None:  # noqa: A002
            pass  # the terminal shows the program's own lines only

        def setup(self) -> None:
            super().setup()
            self.rfile = _Request(self.rfile, self.connection)

        def handle_one_request(self) -> None:
            self.rfile.start()
            super().handle_one_request()

        def parse_request(self) -> bool:
            if self.rfile.exceeded:
                self.command, self.requestline = "", ""
                self.request_version = self.protocol_version
                self.close_connection = True
                self.send_error(414, "request line too long")
                return False
            parsed = super().parse_request()
            if parsed and self.rfile.exceeded:
                self.close_connection = True
                self.send_error(431, "request headers too large")
                return False
            self.connection.settimeout(WRITE_SECONDS)
            return parsed

        def _own_host(self) -> bool:
            host = (self.headers.get("Host") or "").strip().lower()
            number = port()
            return host in (f"127.0.0.1:{number}", f"localhost:{number}", f"[::1]:{number}")

        def _send(self, status: int, kind: str, body: bytes,
                  headers: Sequence[tuple[str, str]] = ()) -> None:
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def _text(self, status: int, message: str) -> None:
            self._send(status, "text/plain; charset=utf-8", message.encode())

        def do_GET(self) -> None:  # noqa: N802 - the server's naming
            if not self._own_host():
                self._text(403, "this server answers only its own page")
                return
            path = self.path.split("?", 1)[0]
            if path == "/":
                self._send(200, "text/html; charset=utf-8", page)
            elif path == "/picture.svg":
                svg = preview.svg
                if svg is None:
                    self._text(404, preview.error or "no picture yet")
                else:
                    self._send(200, "image/svg+xml", svg)
            elif path == "/preview.json":
                self._send(200, "application/json", preview.details)
            elif path == "/music":
                self._song(preview.song)
            elif path == "/state":
                self._send(200, "application/json", json.dumps(preview.state()).encode())
            elif path == "/events":
                if not streams.acquire(blocking=False):
                    self._text(503, f"too many event streams (at most {MAX_STREAMS})")
                    return
                try:
                    self._events()
                finally:
                    streams.release()
            else:
                self._text(404, "not found")

        def do_HEAD(self) -> None:  # noqa: N802
            self._text(405, "only GET")

        do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_HEAD  # noqa: N815

        def _song(self, song: Song | None) -> None:
            if song is None:
                self._text(404, "no song: give one with --music FILE")
                return
            try:
                flags = getattr(os, "O_NOFOLLOW", 0) if song.chart_own else 0
                stream = os.fdopen(open_regular(song.path, flags), "rb")
            except (OSError, ValueError) as error:
                self._text(404, f"the song cannot be read: {getattr(error, 'strerror', None) or error}")
                return
            with stream:
                size = os.fstat(stream.fileno()).st_size
                wanted = byte_range(self.headers.get("Range"), size)
                kind = audio_type(stream.read(16))
                common = [("Accept-Ranges", "bytes")]
                if isinstance(wanted, str):  # "unsatisfiable"
                    self._send(416, "text/plain; charset=utf-8", b"range not satisfiable",
                               common + [("Content-Range", f"bytes */{size}")])
                    return
                first, last = (0, size - 1) if wanted is None else wanted
                self.send_response(200 if wanted is None else 206)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(last - first + 1))
                self.send_header("Cache-Control", "no-store")
                self.send_header("Accept-Ranges", "bytes")
                if wanted is not None:
                    self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
                self.end_headers()
                stream.seek(first)
                left = last - first + 1
                while left > 0:
                    chunk = stream.read(min(_SONG_CHUNK, left))
                    if not chunk:
                        break  # the file shrank: the client sees a short answer
                    self.wfile.write(chunk)
                    left -= len(chunk)
                if left > 0:
                    self.close_connection = True

        def _events(self) -> None:
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-store")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            state: dict[str, object] | None = preview.state()
            try:
                while not preview.stopping.is_set():
                    if state is not None:
                        self.wfile.write(f"data: {json.dumps(state)}\n\n".encode())
                    else:
                        self.wfile.write(b": idle\n\n")
                    self.wfile.flush()
                    seen = preview.version if state is None else int(state["version"])  # type: ignore[call-overload]
                    state = preview.wait_newer(seen, _IDLE_SECONDS)
            except OSError:
                pass  # the page was closed

    return Handler


_RANGE = re.compile(r"bytes=(\d*)-(\d*)")


def byte_range(header: str | None, size: int) -> tuple[int, int] | str | None:
    """The one byte range (first, last) a Range header asks of SIZE bytes; None for the
    whole file (no header, a form not understood, or several ranges: answered whole, as
    the standard allows); "unsatisfiable" for a range beyond the file."""
    if header is None:
        return None
    found = _RANGE.fullmatch(header.strip())
    if found is None or found.group(1) + found.group(2) == "":
        return None
    first_text, last_text = found.groups()
    if first_text == "":  # the last N bytes
        count = int(last_text)
        if count == 0 or size == 0:
            return "unsatisfiable"
        return max(0, size - count), size - 1
    first = int(first_text)
    if last_text != "" and int(last_text) < first:
        return None  # not a valid range: ignored
    if first >= size:
        return "unsatisfiable"
    last = size - 1 if last_text == "" else min(int(last_text), size - 1)
    return first, last


def audio_type(head: bytes) -> str:
    """The media type of a song file from its first bytes."""
    if head[:4] == b"RIFF" and head[8:12] == b"WAVE":
        return "audio/wav"
    if head[:4] == b"OggS":
        return "audio/ogg"
    if head[:4] == b"fLaC":
        return "audio/flac"
    if head[4:8] == b"ftyp":
        return "audio/mp4"
    if head[:3] == b"ID3" or (len(head) > 1 and head[0] == 0xFF and head[1] & 0xE0 == 0xE0):
        return "audio/mpeg"
    return "application/octet-stream"


class _Server(http.server.ThreadingHTTPServer):
    """One thread per connection, at most ``MAX_HANDLERS`` at once; beyond: 503."""

    daemon_threads = True
    request_queue_size = 64

    def __init__(self, address: tuple[str, int], handler: Any) -> None:
        super().__init__(address, handler)
        self._slots = threading.BoundedSemaphore(MAX_HANDLERS)

    def process_request(self, request: Any, client_address: Any) -> None:
        if not self._slots.acquire(blocking=False):
            try:
                request.settimeout(1.0)
                request.sendall(_BUSY)
            except OSError:
                pass
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request: Any, client_address: Any) -> None:
        try:
            super().process_request_thread(request, client_address)
        finally:
            self._slots.release()

    def handle_error(self, request: object, client_address: object) -> None:
        if isinstance(sys.exc_info()[1], OSError):
            return  # a browser dropped its connection (reload, closed tab), or was too slow
        super().handle_error(request, client_address)  # type: ignore[arg-type]


def make_server(preview: Preview, title: str, port: int) -> http.server.ThreadingHTTPServer:
    """The preview's server on 127.0.0.1:PORT (0: a free port), not yet serving."""
    holder: list[int] = []
    streams = threading.BoundedSemaphore(MAX_STREAMS)
    server = _Server(("127.0.0.1", port), _handler(preview, title, lambda: holder[0], streams))
    holder.append(server.server_address[1])
    return server


def serve(build: Build, paths: Callable[[], Sequence[str]], title: str, port: int,
          announce: Callable[[str], None]) -> None:
    """Serve the preview on 127.0.0.1:PORT (0: a free port) until interrupted."""
    preview = Preview(build, paths)
    preview.refresh()
    server = make_server(preview, title, port)
    watcher = threading.Thread(target=preview.watch, name="watch", daemon=True)
    watcher.start()
    announce(f"http://127.0.0.1:{server.server_address[1]}/")
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        preview.stop()
        server.server_close()
        watcher.join(timeout=5)
