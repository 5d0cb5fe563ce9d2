"""No text of the command's pictures is cut off or drawn over another, as a browser shows them.

Headless Chromium (Debian's, through its chromedriver) loads each picture: the demo (with
its lyric and rebase) and every shared chart, in every theme, and measures the rendered
box of every text element. Each must lie inside the page and inside the column it is
drawn in (a column is a nested <svg>, which clips what leaves it), and no two may overlap.
The plain theme keeps the module's own layout byte for byte, which does cut texts: that
is recorded on the demo (``test_plain_layout``).
"""

from __future__ import annotations

from pathlib import Path
from collections.abc import Iterator
from typing import Any

import pytest

from browser import chromium
from quorvel_scores_cli import cli

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
SHARED_CHARTS = ROOT.parent / "shared" / "charts"
TOLERANCE = 1.5  # page units two boxes may share, for the rounding of glyph boxes

# Every text's content and box, the page's size and the columns' boxes, in page units.
MEASURE = """
const root = document.documentElement;
const page = root.getBoundingClientRect();
const columns = [];
const texts = [];
for (const svg of root.querySelectorAll('svg')) {
  // Its viewport, which clips it (its client rectangle would be that of its contents).
  const x = page.left + svg.x.baseVal.value, y = page.top + svg.y.baseVal.value;
  columns.push([x, y, x + svg.width.baseVal.value, y + svg.height.baseVal.value]);
}
const nested = Array.from(root.querySelectorAll('svg'));
for (const t of root.querySelectorAll('text')) {
  const r = t.getBoundingClientRect();
  if (r.width === 0 || r.height === 0 || t.textContent.trim() === '') continue;
  const holder = t.parentElement.closest('svg');
  texts.push([t.textContent, r.left, r.top, r.right, r.bottom,
              holder === root ? -1 : nested.indexOf(holder)]);
}
return [page.width, page.height, columns, texts];
"""


def _charts() -> list[tuple[str, list[str]]]:
    demo = ["--lyric", str(EXAMPLES / "demo.lyric"), "--rebase", str(EXAMPLES / "demo.rebase.json"),
            str(EXAMPLES / "demo.sus")]
    cases = [("demo", demo)]
    if SHARED_CHARTS.is_dir():
        for path in sorted(SHARED_CHARTS.glob("*/*")):
            if path.suffix in (".sus", ".json"):
                cases.append((f"{path.parent.name}/{path.name}", [str(path)]))
    return cases


CHARTS = _charts()


@pytest.fixture(scope="module")
def browser() -> Iterator[Any]:
    with chromium("--window-size=1200,900") as driver:
        yield driver


def _measure(browser: Any, tmp_path: Path, arguments: list[str], theme: str) -> Any:
    out = tmp_path / f"picture-{theme}.svg"
    assert cli.main([*arguments, "--theme", theme, "-o", str(out)]) == 0
    browser.get(out.as_uri())
    return browser.execute_script(MEASURE)


def _outside(box: list[float], area: list[float]) -> bool:
    left, top, right, bottom = box
    return (left < area[0] - TOLERANCE or top < area[1] - TOLERANCE or right > area[2] + TOLERANCE
            or bottom > area[3] + TOLERANCE)


def _overlaps(texts: list[list[Any]]) -> list[str]:
    """Every pair of texts whose boxes share more than the tolerance, found by a sweep.

    The same text twice at the same place (the tick label of each note of a chord) shows
    as one.
    """
    found = []
    seen = set()
    order = []
    for text in sorted(texts, key=lambda t: t[1]):
        key = (text[0], *(round(v, 1) for v in text[1:5]))
        if key not in seen:
            seen.add(key)
            order.append(text)
    active: list[list[Any]] = []
    for text in order:
        active = [a for a in active if a[3] - TOLERANCE > text[1]]
        for other in active:
            if min(other[4], text[4]) - max(other[2], text[2]) > TOLERANCE:
                found.append(f"{other[0]!r} at ({other[1]:.0f}, {other[2]:.0f}) and "
                             f"{text[0]!r} at ({text[1]:.0f}, {text[2]:.0f})")
        active.append(text)
    return found


def _hidden(box: list[float], area: list[float]) -> bool:
    """Whether BOX lies wholly outside AREA: a column draws what reaches past its ends (a
    slide's tail, the marks of the bars beside it), and its own bounds clip that away."""
    return box[2] <= area[0] or box[0] >= area[2] or box[3] <= area[1] or box[1] >= area[3]


def _problems(measured: Any, check_columns: bool) -> list[str]:
    width, height, columns, texts = measured
    problems = []
    shown = []
    for text in texts:
        content, left, top, right, bottom, column = text
        box = [left, top, right, bottom]
        if column >= 0 and _hidden(box, columns[column]):
            continue
        shown.append(text)
        if _outside(box, [0, 0, width, height]):
            problems.append(f"{content!r} at ({left:.0f}, {top:.0f}) leaves the page")
        elif check_columns and column >= 0 and _outside(box, columns[column]):
            problems.append(f"{content!r} at ({left:.0f}, {top:.0f}) is cut by its column "
                            f"({columns[column][0]:.0f}, {columns[column][1]:.0f})..("
                            f"{columns[column][2]:.0f}, {columns[column][3]:.0f})")
    if check_columns:
        problems += [f"overlap: {pair}" for pair in _overlaps(shown)]
    return problems


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_every_text_whole_and_apart(browser: Any, tmp_path: Path, theme: str) -> None:
    report = []
    for name, arguments in CHARTS:
        measured = _measure(browser, tmp_path, arguments, theme)
        assert measured[3], f"{name}: no text measured"
        problems = _problems(measured, check_columns=True)
        report += [f"{name}: {problem}" for problem in problems[:10]]
    assert not report, "\n".join(report)


def test_themed_picture_holds_the_extras(browser: Any, tmp_path: Path) -> None:
    """The header's facts, the legend and the curve are on the page the browser shows."""
    measured = _measure(browser, tmp_path, CHARTS[0][1], "light")
    shown = {text[0] for text in measured[3]}
    assert {"Lantern Steps", "Legend", "Notes per second"} <= shown
    assert any(text.startswith("BPM\xa0140") for text in shown)
    assert any(text.startswith("peak ") for text in shown)


@pytest.mark.xfail(strict=True, reason="the plain theme is the module's own layout, byte for byte: "
                   "its title and credit line run past a narrow page and the event labels at a "
                   "column's top are cut; the light and dark themes are the ones kept whole")
def test_plain_layout(browser: Any, tmp_path: Path) -> None:
    """What the plain theme shows of the demo: every text inside the page."""
    problems = _problems(_measure(browser, tmp_path, CHARTS[0][1], "plain"), check_columns=False)
    assert not problems, "\n".join(problems)


@pytest.mark.parametrize(("arguments", "groups"), [
    ([], {"header-facts", "legend", "density"}),
    (["--no-legend"], {"header-facts", "density"}),
    (["--no-density", "--no-legend"], {"header-facts"}),
    (["--theme", "plain"], set()),
])
def test_themes_choose_the_extras(tmp_path: Path, arguments: list[str], groups: set[str]) -> None:
    out = tmp_path / "demo.svg"
    assert cli.main([str(EXAMPLES / "demo.sus"), *arguments, "-o", str(out)]) == 0
    svg = out.read_text(encoding="utf-8")
    assert {name for name in ("header-facts", "legend", "density")
            if f'<g class="{name}">' in svg} == groups


def _size(svg: str) -> tuple[float, float]:
    head = svg[:svg.index(">")]
    width = head.split(' width="', 1)[1].split('"', 1)[0]
    height = head.split(' height="', 1)[1].split('"', 1)[0]
    return float(width), float(height)


def test_layout_options_change_the_measures(tmp_path: Path) -> None:
    def drawn(*arguments: str) -> tuple[float, float]:
        out = tmp_path / "demo.svg"
        assert cli.main([str(EXAMPLES / "demo.sus"), "--theme", "plain", *arguments,
                         "-o", str(out)]) == 0
        return _size(out.read_text(encoding="utf-8"))

    width, height = drawn()
    assert drawn("--lane-width", "32")[0] > width
    assert drawn("--time-height", "720")[1] > height
    assert drawn("--note-size", "24") == (width, height)


@pytest.mark.parametrize("arguments", [["--lane-width", "0"], ["--note-size", "x"],
                                       ["--time-height", "nan"], ["--time-height", "-1"]])
def test_layout_options_refuse_what_cannot_be_drawn(arguments: list[str],
                                                   capsys: pytest.CaptureFixture[str]) -> None:
    with pytest.raises(SystemExit) as stop:
        cli.main([str(EXAMPLES / "demo.sus"), *arguments, "-o", "unused.svg"])
    assert stop.value.code == 2
    assert arguments[0] in capsys.readouterr().err
