"""Jackets named by a chart someone else wrote, and --jacket URLs: what is read, what is not."""

from __future__ import annotations

import http.server
import json
import os
import re
import signal
import stat
import subprocess
import sys
import threading
import time
import urllib.request
from pathlib import Path
from typing import Iterator

import pytest

from quorvel_scores_cli import jackets
from quorvel_scores_cli.messages import Failure

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "examples" / "demo.sus"
PNG = b"\x89PNG\r\n\x1a\n" + b"\0" * 16
SECRET = b"\x89PNG\r\n\x1a\n" + b"secret" * 4


def run_cli(*args: str | Path, cwd: Path | None = None,
            stdin: bytes | None = None) -> subprocess.CompletedProcess[bytes]:
    return subprocess.run([sys.executable, "-m", "quorvel_scores_cli", *map(str, args)],
                          capture_output=True, timeout=30, cwd=cwd, input=stdin)


def snapshot(folder: Path) -> dict[str, bytes | str]:
    """Every entry under FOLDER: a file's bytes, a link's target, a FIFO or device's kind."""
    seen: dict[str, bytes | str] = {}
    for path in sorted(folder.rglob("*")):
        mode = path.lstat().st_mode
        if stat.S_ISLNK(mode):
            seen[str(path)] = "-> " + os.readlink(path)
        elif stat.S_ISREG(mode):
            seen[str(path)] = path.read_bytes()
        else:
            seen[str(path)] = f"mode {mode:o}"
    return seen


@pytest.fixture
def site(tmp_path: Path) -> Path:
    """TMP/chart: the chart's folder; TMP/outside: what a chart must not reach."""
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "secret.png").write_bytes(SECRET)
    os.mkfifo(outside / "fifo")
    folder = tmp_path / "chart"
    (folder / "sub").mkdir(parents=True)
    (folder / "cover.png").write_bytes(PNG)
    (folder / "notes.txt").write_text("not an image", encoding="utf-8")
    (folder / "big.png").write_bytes(PNG + b"\0" * 100)
    (folder / "link-in").symlink_to("cover.png")
    (folder / "link-out").symlink_to(outside / "secret.png")
    (folder / "sub" / "link-up").symlink_to("../../outside/secret.png")
    (folder / "link-dev").symlink_to("/dev/zero")
    os.mkfifo(folder / "fifo")
    try:
        os.mknod(folder / "zero", stat.S_IFCHR | 0o600, os.makedev(1, 5))
    except (OSError, AttributeError):
        (folder / "zero").symlink_to("/dev/zero")  # still no regular file inside
    return tmp_path


def chart_naming(site: Path, href: str) -> Path:
    chart = site / "chart" / "chart.sus"
    chart.write_text(DEMO.read_text(encoding="utf-8") + f'#JACKET "{href}"\n', encoding="utf-8")
    return chart


# (the reference in the chart, None when the cover is read, else why it is refused)
CASES = [
    ("cover.png", None),
    ("./sub/../cover.png", None),
    ("link-in", None),  # a link that stays inside
    ("{folder_url}/cover.png", None),  # a file: URL inside the folder
    ("../outside/secret.png", "outside the chart's folder"),
    ("sub/../../outside/secret.png", "outside the chart's folder"),
    ("link-out", "outside the chart's folder"),
    ("sub/link-up", "outside the chart's folder"),
    ("link-dev", "outside the chart's folder"),
    ("{site}/outside/secret.png", "an absolute path"),
    ("/dev/zero", "an absolute path"),
    ("{site_url}/outside/secret.png", "outside the chart's folder"),  # a file: URL outside
    ("http://127.0.0.1:9/cover.png", "a URL"),
    ("ftp://example.invalid/cover.png", "a URL"),
    ("fifo", "not a regular file"),
    ("zero", "not a regular file"),
    ("sub", "Is a directory"),
    (".", "outside the chart's folder"),
    ("notes.txt", "not a PNG, JPEG, GIF, WebP or SVG image"),
    ("missing.png", "No such file or directory"),
    ("big.png", "larger than 64 bytes"),
]


def expand(href: str, site: Path) -> str:
    return href.format(site=site, site_url=site.as_uri(),
                       folder_url=(site / "chart").as_uri())


@pytest.mark.parametrize(("href", "refused"), CASES, ids=[c[0] for c in CASES])
def test_chart_jacket_is_read_only_from_its_folder(site: Path, href: str, refused: str | None,
                                                    monkeypatch: pytest.MonkeyPatch) -> None:
    href = expand(href, site)
    before = snapshot(site)
    monkeypatch.setattr(jackets, "MAX_BYTES", 64)
    media, why = jackets.chart_jacket(href, site / "chart")
    if refused is None:
        assert (media.data, why) == (PNG, None)
    else:
        assert media == jackets.placeholder()
        assert why is not None and refused in why
    assert snapshot(site) == before


@pytest.mark.parametrize(("href", "refused"), [c for c in CASES if c[0] != "big.png"],
                         ids=[c[0] for c in CASES if c[0] != "big.png"])
def test_command_warns_about_a_refused_jacket(site: Path, href: str, refused: str | None) -> None:
    href = expand(href, site)
    chart = chart_naming(site, href)
    before = snapshot(site)
    started = time.monotonic()
    result = run_cli(chart, "-o", site / "out.svg", cwd=site / "outside")
    assert time.monotonic() - started < 20  # a FIFO or device never blocks
    assert result.returncode == 0
    lines = result.stderr.decode().splitlines()
    about = [line for line in lines if "jacket" in line]
    if refused is None:
        assert about == []
    else:
        assert len(about) == 1
        assert about[0].startswith(f'quorvel-scores: warning: {chart}: the jacket it names, '
                                   f'"{href}", is not used: {refused}')
        assert about[0].endswith("; the picture shows the placeholder")
    after = snapshot(site)
    written = after.pop(str(site / "out.svg"))
    assert isinstance(written, bytes) and written.startswith(b"<svg")
    assert after == before


def test_rebase_meta_jacket_follows_the_same_rule(site: Path) -> None:
    rebase = site / "chart" / "rebase.json"
    rebase.write_text('{"offset": 0, "events": [], "meta": {"jacket": "../outside/secret.png"}}',
                      encoding="utf-8")
    result = run_cli(DEMO, "--rebase", rebase)
    assert result.returncode == 0
    assert ('"../outside/secret.png", is not used: outside the chart\'s folder'
            in result.stderr.decode())


def test_chart_from_standard_input_reads_no_jacket(site: Path) -> None:
    text = DEMO.read_bytes() + b'#JACKET "cover.png"\n'
    result = run_cli("-", cwd=site / "chart", stdin=text)
    assert result.returncode == 0
    assert ("standard input: the jacket it names, \"cover.png\", is not used: a chart read from "
            "standard input has no folder") in result.stderr.decode()


def test_jacket_name_with_control_characters_is_escaped(site: Path) -> None:
    chart = chart_naming(site, "../\x1b[2Jx\x07.png")
    result = run_cli(chart)
    message = result.stderr.decode()
    assert result.returncode == 0
    assert "\x1b" not in message and "\x07" not in message
    assert '"../\\x1b[2Jx\\x07.png", is not used' in message


def test_jacket_given_with_the_option_wins_and_says_so(site: Path) -> None:
    chart = chart_naming(site, "cover.png")
    result = run_cli(chart, "--jacket", site / "outside" / "secret.png")  # the user's choice
    assert result.returncode == 0
    assert f'{chart}: the jacket it names, "cover.png", is not used: --jacket is given' \
        in result.stderr.decode()


@pytest.mark.parametrize("kind", ["fifo", "device"])
def test_jacket_option_refuses_what_is_no_file(site: Path, kind: str) -> None:
    target = site / "outside" / "fifo" if kind == "fifo" else Path("/dev/zero")
    result = run_cli(DEMO, "--jacket", target)
    assert result.returncode == 1
    assert result.stderr.decode() == (f"quorvel-scores: {target}: not a regular file (a device, "
                                      "pipe or socket); name a file, or '-' for standard input\n")


class _Hits:
    """How many requests the test server answered."""

    def __init__(self) -> None:
        self.count = 0


def _jacket_server() -> tuple[http.server.ThreadingHTTPServer, _Hits]:
    hits = _Hits()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, format: str, *args: object) -> None:  # noqa: A002
            pass

        def _redirect(self, where: str) -> None:
            self.send_response(302)
            self.send_header("Location", where)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_GET(self) -> None:  # noqa: N802
            hits.count += 1
            if self.path.startswith("/art.png"):
                self.send_response(200)
                self.send_header("Content-Length", str(len(PNG)))
                self.end_headers()
                self.wfile.write(PNG)
            elif self.path == "/to-file":
                self._redirect("file:///etc/passwd")
            elif self.path == "/to-ftp":
                self._redirect("ftp://127.0.0.1/art.png")
            elif self.path == "/loop":
                self._redirect("/loop")
            elif self.path == "/big":
                self.send_response(200)
                self.end_headers()
                self.wfile.write(PNG + b"\0" * 200)
            elif self.path == "/slow":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                try:
                    for _ in range(100):  # never finishes within the deadline
                        self.wfile.write(b"\0")
                        self.wfile.flush()
                        time.sleep(0.1)
                except OSError:
                    pass
            else:
                self.send_error(404)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, hits


@pytest.fixture
def jacket_server() -> Iterator[tuple[str, _Hits]]:
    server, hits = _jacket_server()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}", hits
    finally:
        server.shutdown()
        server.server_close()


@pytest.mark.parametrize(
    ("path", "reason"),
    [
        ("/to-file", "cannot fetch the jacket: "),
        ("/to-ftp", "cannot fetch the jacket: a redirect to ftp: is refused (only http and https)"),
        ("/loop", "cannot fetch the jacket: a redirect loop: Found"),
        ("/big", "larger than 64 bytes"),
        ("/slow", "cannot fetch the jacket: no whole answer within 1 s"),
        ("/missing", "cannot fetch the jacket: HTTP 404 Not Found"),
    ],
)
def test_jacket_url_is_fetched_within_bounds(jacket_server: tuple[str, _Hits], path: str,
                                             reason: str, monkeypatch: pytest.MonkeyPatch) -> None:
    base, _ = jacket_server
    monkeypatch.setattr(jackets, "FETCH_SECONDS", 1.0)
    monkeypatch.setattr(jackets, "MAX_BYTES", 64)
    started = time.monotonic()
    with pytest.raises(Failure) as failed:
        jackets.read_jacket(base + path)
    assert time.monotonic() - started < 4
    assert failed.value.subject == base + path
    assert failed.value.reason.startswith(reason)
    assert "\n" not in failed.value.line()


@pytest.mark.parametrize("url", ["ftp://127.0.0.1/art.png", "gopher://127.0.0.1/art.png"])
def test_jacket_url_must_be_http(url: str) -> None:
    with pytest.raises(Failure, match="a jacket URL must be http, https, file or data"):
        jackets.read_jacket(url)


def test_jacket_url_is_fetched_once_per_run(jacket_server: tuple[str, _Hits]) -> None:
    base, hits = jacket_server
    url = base + "/art.png?once"
    first = jackets.read_jacket(url)
    assert jackets.read_jacket(url) == first and first.data == PNG
    assert hits.count == 1


def test_preview_fetches_the_jacket_once(tmp_path: Path,
                                         jacket_server: tuple[str, _Hits]) -> None:
    base, hits = jacket_server
    chart = tmp_path / "chart.sus"
    chart.write_bytes(DEMO.read_bytes())
    server = subprocess.Popen(
        [sys.executable, "-m", "quorvel_scores_cli", "watch", str(chart), "--jacket",
         base + "/art.png?preview"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert server.stdout is not None
        url = re.search(r"http://127\.0\.0\.1:\d+/", server.stdout.readline().decode())
        assert url is not None
        with urllib.request.urlopen(url.group(0) + "events", timeout=30) as stream:
            versions = []
            for line in stream:
                if line.startswith(b"data: "):
                    versions.append(json.loads(line[6:])["version"])
                    if len(versions) == 3:
                        break
                    time.sleep(0.05)
                    chart.write_bytes(DEMO.read_bytes() + b"\n" * len(versions))  # redraw
        assert versions == [1, 2, 3]
    finally:
        server.send_signal(signal.SIGINT)
        server.communicate(timeout=30)
    assert hits.count == 1
