"""The preview server against requests that are not its page's: other hosts, other
paths, too many streams, oversized or slow requests. The server runs on 127.0.0.1 in
this process, with short limits so each case ends within seconds."""

from __future__ import annotations

import http.client
import socket
import threading
import time
from typing import Iterator

import pytest

from quorvel_scores_cli import preview

SVG = b'<svg xmlns="http://www.w3.org/2000/svg"/>'


@pytest.fixture
def port(monkeypatch: pytest.MonkeyPatch) -> Iterator[int]:
    monkeypatch.setattr(preview, "REQUEST_SECONDS", 0.5)
    monkeypatch.setattr(preview, "MAX_HANDLERS", 20)
    page = preview.Preview(lambda: (SVG, None), lambda: [])
    page.refresh()
    server = preview.make_server(page, "chart.sus", 0)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                              daemon=True)
    thread.start()
    try:
        yield server.server_address[1]
    finally:
        page.stop()
        server.shutdown()
        server.server_close()
        thread.join(timeout=5)


def get(port: int, path: str, host: str | None) -> tuple[int, dict[str, str], bytes]:
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    try:
        connection.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
        if host is not None:
            connection.putheader("Host", host.format(port=port))
        connection.putheader("Origin", "http://evil.example")
        connection.endheaders()
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


@pytest.mark.parametrize(
    ("path", "host", "status"),
    [
        ("/", "127.0.0.1:{port}", 200),
        ("/", "localhost:{port}", 200),
        ("/", "LOCALHOST:{port}", 200),
        ("/", "[::1]:{port}", 200),
        ("/picture.svg", "127.0.0.1:{port}", 200),
        ("/state?x=1", "127.0.0.1:{port}", 200),
        ("/", "evil.example:{port}", 403),  # a rebound name
        ("/picture.svg", "evil.example", 403),
        ("/", "127.0.0.1", 403),  # another port's address
        ("/", "127.0.0.1:1", 403),
        ("/", "localhost.evil.example:{port}", 403),
        ("/", None, 403),
        ("/%2e%2e/%2e%2e/etc/passwd", "127.0.0.1:{port}", 404),
        ("/../../etc/passwd", "127.0.0.1:{port}", 404),
        ("/picture.svg/..", "127.0.0.1:{port}", 404),
        ("/index.html", "127.0.0.1:{port}", 404),
        ("http://evil.example/", "127.0.0.1:{port}", 404),
    ],
)
def test_answers_only_its_own_page(port: int, path: str, host: str | None, status: int) -> None:
    answer, headers, body = get(port, path, host)
    assert answer == status
    assert not any(name.startswith("access-control-") for name in headers)
    if status != 200:
        assert SVG not in body and b"EventSource" not in body


def open_stream(port: int) -> tuple[socket.socket, bytes]:
    client = socket.create_connection(("127.0.0.1", port), timeout=5)
    client.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    seen = b""
    while b"\r\n\r\n" not in seen:
        chunk = client.recv(4096)
        if not chunk:
            break
        seen += chunk
    return client, seen


def test_event_streams_are_capped(port: int) -> None:
    streams = []
    try:
        for _ in range(preview.MAX_STREAMS):
            client, head = open_stream(port)
            streams.append(client)
            assert head.startswith(b"HTTP/1.1 200")
        client, head = open_stream(port)
        streams.append(client)
        assert head.startswith(b"HTTP/1.1 503")
        assert get(port, "/", "127.0.0.1:{port}")[0] == 200  # the page still loads
    finally:
        for client in streams:
            client.close()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:  # closed streams are given back
        client, head = open_stream(port)
        client.close()
        if head.startswith(b"HTTP/1.1 200"):
            break
        time.sleep(0.2)
    assert head.startswith(b"HTTP/1.1 200")


@pytest.mark.parametrize(
    ("request_bytes", "status"),
    [
        (b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", b"414"),
        (b"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + b"X-Pad: " + b"a" * 8000 + b"\r\n"
         + b"X-More: " + b"a" * 9000 + b"\r\n\r\n", b"431"),
    ],
)
def test_oversized_requests_are_refused(port: int, request_bytes: bytes, status: bytes) -> None:
    with socket.create_connection(("127.0.0.1", port), timeout=5) as client:
        client.sendall(request_bytes.replace(b"{port}", str(port).encode()))
        assert client.recv(4096).split(b" ")[1] == status


def test_slow_clients_do_not_keep_the_page_from_others(port: int) -> None:
    slow = []
    try:
        for _ in range(preview.MAX_HANDLERS):  # every handler taken by a half-sent request
            client = socket.create_connection(("127.0.0.1", port), timeout=5)
            client.sendall(b"GET / HTTP/1.1\r\nHost: 127.0")
            slow.append(client)
        time.sleep(0.1)
        busy = socket.create_connection(("127.0.0.1", port), timeout=5)
        assert busy.recv(4096).startswith(b"HTTP/1.1 503")  # refused at once, not queued
        busy.close()
        started = time.monotonic()
        for client in slow:  # each is dropped once its time to send the request is over
            assert client.recv(4096) == b""
        assert time.monotonic() - started < 5
        deadline = time.monotonic() + 5
        status = 0
        while time.monotonic() < deadline and status != 200:
            status = get(port, "/", "127.0.0.1:{port}")[0]
        assert status == 200
    finally:
        for client in slow:
            client.close()
