"""Charts and options from strangers, as the core meets them: every document is
well-formed XML whatever the style sheet, the attributes and the free texts; a
byte-order mark does not change what a chart says; a chart whose picture would be too
large is refused before it is drawn."""
import io
import json
import xml.etree.ElementTree as ET

import pytest

import quorvel_scores_rs as q
from quorvel_scores_cli import _native as n

SVG = "{http://www.w3.org/2000/svg}"
XLINK_HREF = "{http://www.w3.org/1999/xlink}href"
CHART = '#TITLE "T"\n#ARTIST "A"\n#BPM01: 120\n#00008: 01\n#00012: 13\n#00115: 33\n#00133a: 1121\n#00225: 13\n'
REPLACEMENT = "\ufffd"
CONTROLS = "".join(chr(c) for c in range(0x20) if chr(c) not in "\t\n\r")


def parse(svg: str) -> ET.Element:
    return ET.fromstring(svg)


def style_text(root: ET.Element) -> str:
    style = root.find("%sdefs/%sstyle" % (SVG, SVG))
    assert style is not None
    return style.text or ""


def hrefs(root: ET.Element) -> list[str]:
    return [e.get("href") or e.get(XLINK_HREF) or "" for e in root.iter("%simage" % SVG)]


BUILT_IN = style_text(parse(q.Drawing(q.Score.from_str(CHART)).svg()))

# Each sheet as the caller gives it, and the CSS the reader of the document must get.
STYLE_SHEETS = [
    ("</style><script>alert(1)</script>", None),
    (".a::after { content: \"<b>\"; }", None),
    ("/* R&D */ .a { fill: red; }", None),
    ("/* ]]> */ .a { fill: red; }", None),
    ("/* <![CDATA[ ]]> ]]]]> */", None),
    ("/* &amp; &lt; */", None),
    (".a { fill: red; } /*" + CONTROLS + "*/", ".a { fill: red; } /*" + REPLACEMENT * len(CONTROLS) + "*/"),
    ("<" + CONTROLS[:3], "<" + REPLACEMENT * 3),
]


@pytest.mark.parametrize("sheet,css", STYLE_SHEETS)
def test_style_sheets_reach_the_reader_unchanged(sheet: str, css: str | None) -> None:
    css = sheet if css is None else css
    documents = [
        q.Drawing(q.Score.from_str(CHART), style_sheet=sheet).svg(),
        n.Chart.from_text(CHART).render(style_sheet=sheet, theme="dark", fit_title=True).svg,
    ]
    for svg in documents:
        root = parse(svg)
        assert style_text(root).endswith(css)
        assert root.find("%sscript" % SVG) is None
    assert style_text(parse(documents[0])) == BUILT_IN + "\n" + css


def test_the_raster_form_resolves_properties_of_a_wrapped_sheet() -> None:
    sheet = ":root { --c: #123456; } /* <&> */ .lane { fill: var(--c); } #decoration-gradient { --color-start: \"><x a=\"&; }"
    page = n.Chart.from_text(CHART).render(style_sheet=sheet, raster_form=True)
    root = parse(page.svg)
    css = style_text(root)
    assert "/* <&> */ .lane { fill: #123456; }" in css and "var(" not in css
    stops = [e.get("stop-color") for e in root.iter("%sstop" % SVG)]
    assert "\"><x a=\"&" in stops


HOSTS = [
    ("https://notes.example/a?x=1&y=2", "png"),
    ("\"><script>alert(1)</script><x y=\"", "png"),
    ("https://h.example", "png&v=<2>\""),
    ("https://h.example/" + CONTROLS, "svg"),
]


@pytest.mark.parametrize("host,extension", HOSTS)
def test_note_hosts_and_extensions_are_attribute_text(host: str, extension: str) -> None:
    for svg in [q.Drawing(q.Score.from_str(CHART), note_host=host, note_asset_extension=extension).svg(),
                n.Chart.from_text(CHART).render(note_host=host, note_asset_extension=extension).svg]:
        root = parse(svg)
        clean = host.translate({ord(c): REPLACEMENT for c in CONTROLS})
        notes = [h for h in hrefs(root) if h.startswith(clean + "/")]
        assert notes and all(h.endswith("." + extension) for h in notes)
        assert root.find(".//%sscript" % SVG) is None


def test_media_types_of_embedded_files_are_percent_encoded() -> None:
    jacket = ("image/png\"><script>&", b"\x89PNG\r\n\x1a\n")
    font = ("font/woff2) } .x { y: url(<&", b"wOF2....")
    page = n.Chart.from_text(CHART).render(jacket=jacket, fonts=[font], fit_title=True)
    root = parse(page.svg)
    assert "data:image/png%22%3E%3Cscript%3E%26;base64,iVBORw0KGgo=" in hrefs(root)
    assert "url(data:font/woff2%29%20%7D%20.x%20%7B%20y%3A%20url%28%3C%26;base64," in style_text(root)


FREE_TEXTS = [
    ("sus title", lambda t: q.Score.from_str('#TITLE "%s"\n#00012: 0013\n' % t)),
    ("sus artist", lambda t: q.Score.from_str('#ARTIST "%s"\n#00012: 0013\n' % t)),
    ("json title", lambda t: q.Score.from_json(json.dumps(
        {"title": t, "NoteList": [{"id": 1, "ticks": 960, "laneStart": 2, "laneEnd": 3}]}))),
    ("json escapes", lambda t: q.Score.from_json(
        '{"title": "a\\u0001\\u001f\\u000bb", "NoteList": [{"id": 1, "ticks": 960, "laneStart": 2}]}')),
]


@pytest.mark.parametrize("name,make", FREE_TEXTS, ids=[c[0] for c in FREE_TEXTS])
def test_control_characters_never_reach_the_document(name: str, make) -> None:
    score = make("a" + CONTROLS + "<&>b")
    lyric = q.Lyric.load("0: x" + CONTROLS + "y/z\n")
    for svg in [q.Drawing(score, lyric=lyric, generator="g" + CONTROLS).svg()]:
        assert not set(CONTROLS) & set(svg)
        root = parse(svg)
        texts = ["".join(e.itertext()) for e in root.iter("%stext" % SVG)]
        assert any(t.startswith("a" + REPLACEMENT) and t.endswith("b") for t in texts)
        assert any("x" + REPLACEMENT * len(CONTROLS) + "y" in t for t in texts)


BOM = "\ufeff"
SUS_TEXT = '#TITLE "x"\n#ARTIST "y"\n#00012: 0013\n'
JSON_TEXT = json.dumps({"title": "x", "artist": "y", "NoteList": [{"id": 1, "ticks": 960, "laneStart": 2}]})


@pytest.mark.parametrize("text", [SUS_TEXT, JSON_TEXT], ids=["sus", "json"])
def test_a_leading_byte_order_mark_is_skipped_on_every_way_in(tmp_path, text: str) -> None:
    marked = BOM + text
    for name in ["c.sus", "c.json", "c.txt"]:
        (tmp_path / name).write_text(marked, encoding="utf-8")
    readers = [
        lambda: q.Score.load(marked),
        lambda: q.Score.load(io.StringIO(marked)),
        lambda: q.Score.open(str(tmp_path / "c.txt")),
        lambda: (q.Score.open_json if text is JSON_TEXT else q.Score.open_sus)(
            str(tmp_path / ("c.json" if text is JSON_TEXT else "c.sus"))),
        lambda: q.Score.open(str(tmp_path / ("c.json" if text is JSON_TEXT else "c.sus"))),
        lambda: q.Score.from_json(marked) if text is JSON_TEXT else q.Score.from_str(marked),
    ]
    plain = q.Drawing(q.Score.load(text)).svg()
    for read in readers:
        score = read()
        assert (score.title(), score.artist(), score.note_count()) == ("x", "y", 1)
        assert q.Drawing(score).svg() == plain
    for chart in [n.Chart.from_text(marked), n.Chart.open(tmp_path / "c.txt")]:
        assert chart.render().svg == n.Chart.from_text(text).render().svg


def stacked_slides(count: int) -> str:
    # One slide line at bar 0, repeated: every slide shares the steps of the others.
    return "#BPM01: 120\n#00008: 01\n" + "#00032a: 1121\n" * count


def stacked_relays(count: int) -> str:
    return "#BPM01: 120\n#00008: 01\n" + "#00032a: 11313121\n" * count


COST_FAMILIES = [
    ("stacked slides", stacked_slides(12000)),
    ("stacked slides with relays", stacked_relays(6000)),
]


@pytest.mark.parametrize("name,text", COST_FAMILIES, ids=[c[0] for c in COST_FAMILIES])
def test_pictures_beyond_the_budget_are_refused(name: str, text: str) -> None:
    score = q.Score.from_str(text)
    with pytest.raises(ValueError, match=r"^picture too large: about \d+(\.\d)? [MG]B of SVG \(limit 100 MB\)$"):
        q.Drawing(score).svg()
    with pytest.raises(n.TooLargeError):
        n.Chart.from_text(text).render()


def test_stacked_slides_below_the_budget_are_drawn_whole() -> None:
    root = parse(q.Drawing(q.Score.from_str(stacked_slides(50))).svg())
    assert len([e for e in root.iter("%spath" % SVG) if e.get("class") == "slide"]) == 50


@pytest.mark.parametrize("text,count,columns", [
    ("#00012: 13\n", 1, 0),            # every note at the start of bar 0: nothing to show
    ("#00012: 13\n#00015: 13\n", 2, 0),
    ("#00012: 0013\n", 1, 1),          # within bar 0: the bar is drawn
    ("#BPM01: 120\n", 0, 0),
])
def test_charts_whose_notes_all_lie_at_bar_0_have_no_columns(text: str, count: int, columns: int) -> None:
    chart = n.Chart.from_text(text)
    page = chart.render()
    assert (chart.note_count, len(page.columns)) == (count, columns)
    assert q.Score.from_str(text).note_count() == count
    parse(page.svg)
