"""Turns the module's SVG into the picture the command writes.

The extension module's document is fixed to the byte; everything the command adds to
it happens here, on the text:

- the note images become ``<use>`` references to one symbol per image name, each
  holding the shipped art as a data URI (so a note image costs its bytes once, however
  many notes show it);
- the jacket becomes a data URI (the chart's own file, one chosen by the user, or the
  shipped placeholder), so no ``<image>`` points outside the document;
- the theme's title and subtitle sizes (computed from the text length and the page
  width) and any embedded fonts take the place of a marker comment in the style sheet.

Every step looks at a few known places of the document (the style, the header) or makes
one regular-expression pass over the rest, so a 40 MB page is handled in linear time.
"""

from __future__ import annotations

import functools
import re
import unicodedata
from dataclasses import dataclass, field

from quorvel_scores_cli.media import NOTES_DIR, data_uri

# The note host and extension handed to the module when the art is embedded; every
# reference it writes then reads '<image href="qs-embed:/NAME.qsart"'. Chart text cannot
# produce that: the module escapes '<' and '"' in everything taken from the chart.
EMBED_HOST = "qs-embed:"
EMBED_EXT = "qsart"
_NOTE_REF = re.compile(r'<image href="qs-embed:/([A-Za-z0-9_]+)\.qsart"')
ART_ID = "qs-art-"

#: Replaced by the rules computed for each chart (title size, embedded fonts).
FIT_MARKER = "/*qs:fit*/"

# Fonts that cover Latin and Japanese text on the common systems, then the generic family
# every renderer has; a viewer takes each character from the first font that has it.
FONT_STACK = (
    '"Noto Sans", "Segoe UI", "Helvetica Neue", Arial, "Liberation Sans", "Hiragino Sans", '
    '"Hiragino Kaku Gothic ProN", "Yu Gothic", Meiryo, "Noto Sans CJK JP", "Noto Sans JP", '
    '"Source Han Sans JP", IPAGothic, "VL Gothic", "Droid Sans Fallback", "DejaVu Sans", '
    "sans-serif"
)
_TEXT_CLASSES = (
    ".title, .subtitle, .lyric-text, .bar-count-text, .event-text, .speed-text, "
    ".tick-text, .skill-score"
)

_LIGHT = """
.meta { fill: #F3F6F8; }
.meta-line { stroke: #B0BEC5; }
.title { fill: #17202A; }
.subtitle { fill: #37474F; }
.lyric-text { fill: #1F2A30; }
.bar-count-text { fill: #17202A; }
.bar-count-flag { stroke: #78909C; }
.bar-line { stroke: #FFFFFF; }
.event-text { fill: #6B3900; }
.event-flag { stroke: #E0A800; }
.speed-text { fill: #8E0E74; }
.speed-line { stroke: #C2189F; }
.tick-text { fill: #37474F; }
.tick-line { stroke: #90A4AE; }
.skill-duration { fill: #A5B6BF; }
.skill-perfect { fill: #B4C3CA; }
.skill-great { fill: #C2CED4; }
"""

_DARK = """
.background { fill: #12171B; }
.lane { fill: #27323A; }
.meta { fill: #1A2127; }
.meta-line { stroke: #455A64; }
.bar-line { stroke: #78909C; }
.beat-line, .lane-line { stroke: #3E4C55; }
.title { fill: #F5F7F8; }
.subtitle { fill: #B8C4CA; }
.lyric-text { fill: #E3E9EC; }
.bar-count-text { fill: #ECEFF1; }
.bar-count-flag { stroke: #90A4AE; }
.event-text { fill: #FFD54F; }
.event-flag { stroke: #FFC400; }
.speed-text { fill: #FF8AEF; }
.speed-line { stroke: #FF66E6; }
.tick-text { fill: #B8C4CA; }
.tick-line { stroke: #78909C; }
.skill-duration { fill: #3B4A53; }
.skill-perfect { fill: #4A5B65; }
.skill-great { fill: #5A6D78; }
.fever-duration { fill: #2E3A42; }
.skill-score { fill: #FFFFFF; }
"""

#: Theme name -> rules appended to the module's built-in style sheet; "plain" adds none.
THEMES = {"light": _LIGHT, "dark": _DARK, "plain": None}

TITLE_MAX = 96.0  # the built-in sizes, kept when the text fits
SUBTITLE_MAX = 48.0
TEXT_MIN = 10.0
MARGIN_RIGHT = 40.0  # the module's page margin


def theme_style_sheet(theme: str, user_css: str | None, fit: bool) -> str | None:
    """The text to hand to the module as ``style_sheet`` (None: the built-in one alone).

    With FIT, the marker for the per-chart rules stands after the theme (so they win
    over it) and before the user's rules (so the user has the last word).
    """
    parts: list[str] = []
    rules = THEMES[theme]
    if rules is not None:
        fonts = f"{_TEXT_CLASSES} {{ font-family: {FONT_STACK}; }}"
        parts.append(f"/* quorvel-scores theme: {theme} */\n{fonts}{rules}")
    if fit:
        parts.append(FIT_MARKER)
    if user_css is not None:
        parts.append(user_css)
    return "\n".join(parts) if parts else None


@functools.lru_cache(maxsize=None)
def art_symbol(name: str) -> str:
    """One ``<symbol>`` that draws the shipped image NAME exactly as ``<image>`` would."""
    path = NOTES_DIR / f"{name}.svg"
    try:
        data = path.read_bytes()
    except OSError:
        # The module never names an image that is not shipped (the tests check both
        # lists); should it, the note shows nothing rather than a broken reference.
        return f'<symbol id="{ART_ID}{name}"/>'
    root = data[: data.index(b">")].decode("utf-8")
    view_box = re.search(r'viewBox="([^"]+)"', root)
    box = view_box.group(1) if view_box else "0 0 112 56"
    x, y, w, h = box.split()
    keep = re.search(r'preserveAspectRatio="([^"]+)"', root)
    aspect = f' preserveAspectRatio="{keep.group(1)}"' if keep else ""
    return (
        f'<symbol id="{ART_ID}{name}" viewBox="{box}"{aspect}>'
        f'<image href="{data_uri("image/svg+xml", data)}" x="{x}" y="{y}" width="{w}" '
        f'height="{h}"{aspect}/></symbol>'
    )


@functools.lru_cache(maxsize=None)
def inline_art_symbol(name: str) -> str:
    """The symbol of ``art_symbol`` with the art's own elements in place of the image.

    It draws the same; a renderer that gives every embedded SVG image a canvas of its
    own (the PNG path) draws it far faster. The art's ids get the symbol's id as prefix,
    so the gradients of different images cannot clash.
    """
    path = NOTES_DIR / f"{name}.svg"
    try:
        text = path.read_text(encoding="utf-8")
    except OSError:
        return f'<symbol id="{ART_ID}{name}"/>'
    root_end = text.index(">") + 1
    root = text[:root_end]
    view_box = re.search(r'viewBox="([^"]+)"', root)
    keep = re.search(r'preserveAspectRatio="([^"]+)"', root)
    aspect = f' preserveAspectRatio="{keep.group(1)}"' if keep else ""
    prefix = f"{ART_ID}{name}-"
    body = text[root_end : text.rindex("</svg>")]
    body = re.sub(r'\bid="([^"]+)"', rf'id="{prefix}\1"', body)
    body = re.sub(r"url\(#([^)]+)\)", rf"url(#{prefix}\1)", body)
    body = re.sub(r'href="#([^"]+)"', rf'href="#{prefix}\1"', body)
    box = view_box.group(1) if view_box else "0 0 112 56"
    return f'<symbol id="{ART_ID}{name}" viewBox="{box}"{aspect}>{body.strip()}</symbol>'


def text_width_em(text: str, narrow: float) -> float:
    """Rough advance of TEXT in em: wide (CJK, full-width) characters take one em."""
    width = 0.0
    for char in text:
        if unicodedata.east_asian_width(char) in "WF":
            width += 1.0
        elif char == " ":
            width += 0.3
        elif not unicodedata.combining(char):
            width += narrow
    return width


def fitted_size(text: str, room: float, largest: float, narrow: float) -> float:
    em = text_width_em(text, narrow)
    size = largest if em <= 0 else min(largest, room / em)
    return max(TEXT_MIN, float(int(size)))


def _unescape(text: str) -> str:
    return text.replace("&quot;", '"').replace("&gt;", ">").replace("&lt;", "<").replace("&amp;", "&")


@dataclass
class Embedded:
    """Everything the command puts into a picture beside the module's own text."""

    jacket: str | None = None  # a data URI; None keeps the module's reference
    fonts: list[str] = field(default_factory=list)  # data URIs of font files
    embed_notes: bool = True
    fit_title: bool = True


@dataclass
class Picture:
    pieces: list[str]  # the document, in order; written one after the other
    has_columns: bool
    image_names: list[str]

    def text(self) -> str:
        return "".join(self.pieces)


def _element_text(doc: str, start: int, css_class: str) -> tuple[int, int, str]:
    """(x, end index, text) of the first ``<text ... class="CSS_CLASS">`` after START."""
    anchor = doc.index(f' class="{css_class}">', start)
    tag = doc.rindex("<text x=\"", start, anchor)
    x = int(float(doc[tag + 9 : doc.index('"', tag + 9)]))
    end = doc.index("</text>", anchor)
    return x, end + len("</text>"), _unescape(doc[anchor + len(css_class) + 10 : end])


def finish(doc: str, extra: Embedded) -> Picture:
    """Apply the embedding and the fitted text sizes to the module's document DOC."""
    defs_end = doc.index("</defs>")
    head = doc[:defs_end]
    names: dict[str, None] = {}

    def note_ref(match: re.Match[str]) -> str:
        names[match.group(1)] = None
        return f'<use href="#{ART_ID}{match.group(1)}"'

    # The header (background, band, jacket, title, subtitle) comes right after the
    # definitions and before the first column.
    meta_line = doc.index('class="meta-line"/>', defs_end)
    page_width = float(re.match(r'<svg [^>]*?width="([^"]+)"', doc).group(1))  # type: ignore[union-attr]
    title_x, title_end, title = _element_text(doc, meta_line, "title")
    _, header_end, subtitle = _element_text(doc, title_end, "subtitle")
    header = doc[defs_end:header_end]
    rest = doc[header_end:]

    if extra.embed_notes:
        head = _NOTE_REF.sub(note_ref, head)
        rest = _NOTE_REF.sub(note_ref, rest)
    if FIT_MARKER in head:
        rules = []
        if extra.fit_title:
            # The text starts right of the jacket; keep a page margin free on the right.
            room = page_width - title_x - MARGIN_RIGHT
            rules.append(f".title {{ font-size: {fitted_size(title, room, TITLE_MAX, 0.64):g}px; }}")
            rules.append(
                f".subtitle {{ font-size: {fitted_size(subtitle, room, SUBTITLE_MAX, 0.58):g}px; }}"
            )
        if extra.fonts:
            families = []
            for k, uri in enumerate(extra.fonts):
                families.append(f'"qs-font-{k}"')
                rules.append(f'@font-face {{ font-family: "qs-font-{k}"; src: url({uri}); }}')
            rules.append(f"{_TEXT_CLASSES} {{ font-family: {', '.join(families)}, {FONT_STACK}; }}")
        head = head.replace(FIT_MARKER, "\n".join(rules), 1)
    if extra.jacket is not None:
        at = header.index('<image href="', header.index('class="meta-line"/>')) + len('<image href="')
        header = header[:at] + extra.jacket + header[header.index('"', at) :]
    symbols = "".join(art_symbol(name) for name in names)
    return Picture([head, symbols, header, rest], rest != "</svg>", list(names))


def jacket_href(doc: str) -> str:
    """The jacket reference the module wrote (unescaped)."""
    at = doc.index('<image href="', doc.index('class="meta-line"/>')) + len('<image href="')
    return _unescape(doc[at : doc.index('"', at)])
