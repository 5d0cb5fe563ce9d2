"""The live preview: a page on 127.0.0.1 that shows a chart's picture and follows edits.

One thread watches the chart and its side files (their size and modification time, a
few times a second) and renders the picture once per change; the page gets each new
version through server-sent events and only then fetches the picture, so page loads
never render. A chart that fails to read shows its one-line error instead, until the
next change that reads again. Standard library only.
"""

from __future__ import annotations

import html
import http.server
import json
import os
import sys
import threading
from typing import Callable, Sequence

POLL_SECONDS = 0.25
# An open event stream wakes at least this often, to notice a stopping server.
_IDLE_SECONDS = 10.0

Build = Callable[[], "tuple[bytes | None, str | None]"]

_PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{title} - quorvel-scores</title>
<style>
body {{ margin: 0; font-family: sans-serif; background: #E8ECEF; color: #17202A; }}
header {{ padding: 6px 12px; font-size: 14px; background: #17202A; color: #F5F7F8; }}
#error {{ margin: 16px; padding: 12px; background: #FFEBEE; color: #8E0000;
  border-left: 6px solid #C62828; font-family: monospace; white-space: pre-wrap; }}
#picture {{ display: block; margin: 12px; max-width: none; }}
[hidden] {{ display: none !important; }}
</style></head>
<body><header id="status">{title}</header>
<div id="error" hidden></div>
<img id="picture" alt="the chart's picture" hidden>
<script>
const picture = document.getElementById("picture");
const error = document.getElementById("error");
const status = document.getElementById("status");
function show(state) {{
  const when = new Date().toLocaleTimeString();
  if (state.error) {{
    error.textContent = state.error;
    error.hidden = false;
    picture.hidden = true;
    status.textContent = {title_js} + " \\u2014 error at " + when;
  }} else {{
    picture.src = "/picture.svg?v=" + state.version;
    picture.hidden = false;
    error.hidden = true;
    status.textContent = {title_js} + " \\u2014 version " + state.version + " at " + when;
  }}
}}
const events = new EventSource("/events");
events.onmessage = (message) => show(JSON.parse(message.data));
</script></body></html>
"""


class Preview:
    """The current picture (or error) of one chart, re-rendered when its files change."""

    def __init__(self, build: Build, paths: Callable[[], Sequence[str]]) -> None:
        self._build = build
        self._paths = paths
        self._changed = threading.Condition()
        self.version = 0
        self.svg: bytes | None = None
        self.error: str | None = None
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
        svg, error = self._build()
        with self._changed:
            # Files can change while rendering; the next poll then renders again.
            self._stamp = stamp
            self.svg, self.error = svg, error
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


def _handler(preview: Preview, title: str) -> type[http.server.BaseHTTPRequestHandler]:
    # Character references mean nothing inside <script>: the title goes in as a JSON
    # string, with the characters that could end the script element escaped.
    title_js = json.dumps(title).replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    page = _PAGE.format(title=html.escape(title), title_js=title_js).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = "quorvel-scores-watch"
        protocol_version = "HTTP/1.1"

        def log_message(self, format: str, *args: object) -> None:  # noqa: A002
            pass  # the terminal shows the program's own lines only

        def _send(self, status: int, kind: str, body: bytes) -> None:
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self) -> None:  # noqa: N802 - the server's naming
            path = self.path.split("?", 1)[0]
            if path == "/":
                self._send(200, "text/html; charset=utf-8", page)
            elif path == "/picture.svg":
                svg = preview.svg
                if svg is None:
                    self._send(404, "text/plain; charset=utf-8",
                               (preview.error or "no picture yet").encode())
                else:
                    self._send(200, "image/svg+xml", svg)
            elif path == "/state":
                self._send(200, "application/json", json.dumps(preview.state()).encode())
            elif path == "/events":
                self._events()
            else:
                self._send(404, "text/plain; charset=utf-8", b"not found")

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


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request: object, client_address: object) -> None:
        if isinstance(sys.exc_info()[1], OSError):
            return  # a browser dropped its connection (reload, closed tab)
        super().handle_error(request, client_address)  # type: ignore[arg-type]


def serve(build: Build, paths: Callable[[], Sequence[str]], title: str, port: int,
          announce: Callable[[str], None]) -> None:
    """Serve the preview on 127.0.0.1:PORT (0: a free port) until interrupted."""
    preview = Preview(build, paths)
    preview.refresh()
    server = _Server(("127.0.0.1", port), _handler(preview, title))
    watcher = threading.Thread(target=preview.watch, name="watch", daemon=True)
    watcher.start()
    announce(f"http://127.0.0.1:{server.server_address[1]}/")
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        preview.stop()
        server.server_close()
        watcher.join(timeout=5)
