"""The watch page with its song: the song served with range requests (plain HTTP), and
the page in a real browser (Debian's Chromium, headless, driven by Debian's chromedriver
through selenium; nothing is downloaded): the picture shows, a generated test tone plays,
the playhead stands where the core's time map puts the song's current time, and a saved
change redraws the picture, keeps the zoom and marks the first bar it changed."""

from __future__ import annotations

import contextlib
import http.client
import json
import math
import re
import signal
import struct
import subprocess
import sys
import time
import urllib.request
import wave
from pathlib import Path
from typing import Any, Iterator

import pytest

from browser import chromium
from quorvel_scores_cli import preview, watch

OFFSET = 0.25  # the chart's #WAVEOFFSET: its start lies this far into the song


def tone(path: Path, seconds: float = 8.0, rate: int = 8000) -> None:
    """A 440 Hz test tone as 16-bit mono WAV."""
    frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                      for i in range(int(seconds * rate)))
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(frames)


def chart_text(extra: str = "") -> str:
    """Eight bars of half a second (480 BPM), in columns of four bars: two columns."""
    bars = "".join(f"#{bar:03d}12: 13001300130013001300\n" for bar in range(8))
    too_wide = "#00613: 001f\n"  # a finding of the check (W103), on a line of bar 6
    return (f'#TITLE "Tone"\n#WAVE "tone.wav"\n#WAVEOFFSET {OFFSET}\n'
            f"#BPM01: 480\n#00008: 01\n{bars}{too_wide}{extra}")


@contextlib.contextmanager
def watching(chart: Path, *args: str) -> Iterator[tuple[str, list[str]]]:
    """`watch` on CHART: the page's address, and (once stopped) what it said on standard error."""
    server = subprocess.Popen([sys.executable, "-m", "quorvel_scores_cli", "watch", str(chart), *args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    said: list[str] = []
    try:
        line = server.stdout.readline().decode()  # type: ignore[union-attr]
        found = re.search(r"http://127\.0\.0\.1:\d+/", line)
        assert found, line + server.stderr.read().decode()  # type: ignore[union-attr]
        yield found.group(0), said
    finally:
        server.send_signal(signal.SIGINT)
        said.extend(server.communicate(timeout=60)[1].decode().splitlines())


@pytest.fixture
def served(tmp_path: Path) -> Iterator[tuple[str, Path]]:
    """`watch` on a chart beside its song; (the page's address, the chart)."""
    chart = tmp_path / "tone.sus"
    chart.write_text(chart_text(), encoding="utf-8")
    tone(tmp_path / "tone.wav")
    with watching(chart) as (url, _):
        yield url, chart


def details(url: str) -> dict[str, Any]:
    return json.loads(urllib.request.urlopen(url + "preview.json", timeout=30).read())


def test_the_charts_song_is_read_only_from_its_folder(tmp_path: Path) -> None:
    folder = tmp_path / "chart"
    folder.mkdir()
    tone(tmp_path / "outside.wav", seconds=0.1)
    (folder / "link.wav").symlink_to(tmp_path / "outside.wav")
    cases = [
        ('"../outside.wav"', "outside the chart's folder", True),
        ('"link.wav"', "outside the chart's folder", True),  # a link leading out
        (f'"{tmp_path / "outside.wav"}"', "an absolute path", True),
        ('"http://example.com/song.ogg"', "a URL", True),
        ('"missing.wav"', "no such file", False),
    ]
    for wave_name, why, warned in cases:
        chart = folder / "c.sus"
        chart.write_text(chart_text().replace('"tone.wav"', wave_name), encoding="utf-8")
        with watching(chart) as (url, said):
            page = details(url)
            assert page["song"] is False and why in page["song_note"], wave_name
            assert get(url, {})[0] == 404
        assert any(why in line for line in said) == warned, (wave_name, said)
    # Given on the command line, a song is the user's choice and is played as named.
    with watching(chart, "--music", str(tmp_path / "outside.wav"), "--offset", "1.5") as (url, _):
        page = details(url)
        assert page["song"] is True and page["offset"] == 1.5
        assert get(url, {})[2] == (tmp_path / "outside.wav").read_bytes()


def get(url: str, headers: dict[str, str]) -> tuple[int, dict[str, str], bytes]:
    host, port = url.split("//")[1].rstrip("/").split(":")
    connection = http.client.HTTPConnection(host, int(port), timeout=10)
    try:
        connection.request("GET", "/music", headers=headers)
        response = connection.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
    finally:
        connection.close()


def test_the_song_is_served_in_ranges(served: tuple[str, Path]) -> None:
    url, chart = served
    data = (chart.parent / "tone.wav").read_bytes()
    size = len(data)
    cases = [
        ({}, 200, None, data),
        ({"Range": "bytes=0-99"}, 206, f"bytes 0-99/{size}", data[:100]),
        ({"Range": "bytes=100-"}, 206, f"bytes 100-{size - 1}/{size}", data[100:]),
        ({"Range": "bytes=-10"}, 206, f"bytes {size - 10}-{size - 1}/{size}", data[-10:]),
        ({"Range": f"bytes=10-{size + 50}"}, 206, f"bytes 10-{size - 1}/{size}", data[10:]),
        ({"Range": f"bytes={size}-"}, 416, f"bytes */{size}", None),
        ({"Range": "bytes=-0"}, 416, f"bytes */{size}", None),
        ({"Range": "bytes=0-1,5-6"}, 200, None, data),  # several ranges: the whole file
        ({"Range": "pages=1-2"}, 200, None, data),
    ]
    for headers, status, content_range, body in cases:
        got_status, got_headers, got_body = get(url, headers)
        assert got_status == status, headers
        assert got_headers.get("content-range") == content_range, headers
        assert got_headers["accept-ranges"] == "bytes"
        if body is not None:
            assert got_body == body, headers
            assert got_headers["content-type"] == "audio/wav"
            assert int(got_headers["content-length"]) == len(body)
    # The server's own rules hold for the song too.
    assert get(url, {"Host": "evil.example"})[0] == 403


@pytest.mark.parametrize(
    ("header", "size", "wanted"),
    [
        (None, 10, None),
        ("bytes=2-4", 10, (2, 4)),
        (" bytes=2-4 ", 10, (2, 4)),
        ("bytes=4-2", 10, None),
        ("bytes=-", 10, None),
        ("bytes=0-", 0, "unsatisfiable"),
        ("bytes=-5", 3, (0, 2)),
        ("bytes=9-", 10, (9, 9)),
        ("bytes=10-", 10, "unsatisfiable"),
    ],
)
def test_byte_range(header: str | None, size: int, wanted: object) -> None:
    assert preview.byte_range(header, size) == wanted


def test_music_is_its_own_option_and_the_offset_a_number() -> None:
    parser = watch.build_parser("quorvel-scores watch")
    args = parser.parse_args(["c.sus", "--music", "song.wav", "--offset", "-0.5"])
    assert (args.music, args.music_meta, args.offset) == ("song.wav", None, -0.5)
    plan = watch.make_plan(args, is_dir=lambda _: False)
    assert (plan.music, plan.offset) == ("song.wav", -0.5)
    with pytest.raises(SystemExit):
        parser.parse_args(["c.sus", "--mus", "song.wav"])  # no abbreviations


def place(page: dict[str, Any], seconds: float) -> tuple[int, float]:
    """The column and page height the map gives a moment (as the core's place_of)."""
    found = [g for g in page["map"]["segments"] if g["start"] <= seconds]
    g = found[-1]
    th = page["map"]["time_height"]
    return found.index(g), g["top"] + (th * (g["end"] - seconds) + (g["y_end"] - g["top"]))


@pytest.fixture
def browser() -> Iterator[Any]:
    with chromium("--window-size=1200,800", "--autoplay-policy=no-user-gesture-required") as driver:
        yield driver


def wait_for(driver: Any, script: str, seconds: float = 30.0) -> Any:
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"never true: {script}")


def test_the_page_plays_the_song_under_a_playhead(served: tuple[str, Path], browser: Any) -> None:
    url, chart = served
    page = details(url)
    assert len(page["map"]["segments"]) == 2 and page["offset"] == OFFSET and page["song"]
    browser.get(url)
    wait_for(browser, "return document.body.dataset.version === '1'")
    assert browser.execute_script(
        "const p = document.getElementById('picture');"
        "return !p.hidden && p.complete && p.naturalWidth > 0 && p.getBoundingClientRect().width > 0")
    # Zoom in twice from the fitted width, with the keys.
    fitted = browser.execute_script("return preview.zoom()")
    body = browser.find_element("tag name", "body")
    body.send_keys("+")
    body.send_keys("+")
    zoom = browser.execute_script("return preview.zoom()")
    assert zoom == pytest.approx(fitted * 1.25 * 1.25)

    # Play until the song is in the second column (bar 4 starts at 2 s of the chart).
    browser.execute_script("document.getElementById('play').click()")
    samples = []
    end = time.monotonic() + 30
    while time.monotonic() < end:
        sample = browser.execute_script(
            "const s = document.getElementById('song'), h = document.getElementById('playhead');"
            "return [s.currentTime, Number(h.dataset.seconds), parseFloat(h.style.top),"
            " Number(h.dataset.column), h.hidden, s.paused]")
        samples.append(sample)
        if sample[0] > OFFSET + 2.4:
            break
        time.sleep(0.1)
    assert samples[-1][0] > OFFSET + 2.4, samples[-5:]  # the tone played
    browser.execute_script("document.getElementById('play').click()")  # pause
    wait_for(browser, "return document.getElementById('song').paused")
    time.sleep(0.3)
    current, seconds, top, column, hidden, _ = browser.execute_script(
        "const s = document.getElementById('song'), h = document.getElementById('playhead');"
        "return [s.currentTime, Number(h.dataset.seconds), parseFloat(h.style.top),"
        " Number(h.dataset.column), h.hidden, s.paused]")
    assert not hidden
    assert seconds == pytest.approx(current - OFFSET, abs=0.02)
    expected_column, y = place(page, seconds)
    assert (column, expected_column) == (1, 1)
    assert top == pytest.approx(y * zoom, abs=0.5)
    # While playing, the playhead followed the song (a frame behind at most).
    moving = [s for s in samples if not s[5] and not s[4] and s[0] > OFFSET]
    assert len(moving) >= 3
    for current, seconds, top, column, _, _ in moving:
        assert seconds == pytest.approx(current - OFFSET, abs=0.5)

    # A click on the picture seeks there: the top of the first column is 2 s.
    first = page["map"]["segments"][0]
    browser.execute_script(
        "const p = document.getElementById('picture'), r = p.getBoundingClientRect();"
        "p.dispatchEvent(new MouseEvent('click', {clientX: r.left + arguments[0],"
        " clientY: r.top + arguments[1], bubbles: true}))",
        (first["left"] + 60) * zoom, (first["y_end"] + page["map"]["time_height"] * 0.5) * zoom)
    wait_for(browser, f"return Math.abs(document.getElementById('song').currentTime - {OFFSET + 1.5}) < 0.02")

    # The check's finding is listed beside the picture; a click on it shows its bar.
    finding = browser.find_element("css selector", "#diagnostics .diagnostic.placed")
    assert "W103" in finding.text and "bar 6" in finding.text
    finding.click()
    assert browser.execute_script("return document.getElementById('changed').dataset.bar") == "6"

    # A saved change redraws, keeps the zoom and marks the first bar it changed.
    chart.write_text(chart_text("#00516: 00130000\n"), encoding="utf-8")  # mid-bar 5
    wait_for(browser, "return document.body.dataset.version === '2'")
    assert browser.execute_script("return preview.zoom()") == zoom
    assert browser.execute_script("return document.getElementById('changed').dataset.bar") == "5"
