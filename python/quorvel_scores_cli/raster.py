"""The document the PNG renderer (``pixels.py``) is given for the command's picture.

The renderer is handed an equivalent of the picture, not the file text itself, where it
would otherwise draw something else than a browser:

- it does not resolve CSS custom properties, so ``var(--color-start)`` in the gradient
  stops becomes the value the style sheet gives the gradient;
- it applies a ``clip-path`` on a ``<use>`` before the use's own x/y offset (a browser
  after it), and it drops the whole note when such a clipped piece reaches far out of
  its clip inside a page column (the stretched body of a note, 1,200 note widths wide),
  so a use clipped by a rectangle becomes that rectangle, translated, filled with a
  pattern that draws the use (any other clipped use a translated group with the clip);
- it loses a bounding-box gradient drawn in a pattern used more than once, so the
  shapes of the note art get their gradients in user space;
- it gives every embedded SVG image a canvas the size of the whole page, so the note
  art is inlined into its symbols (``picture.inline_art_symbol``) instead;
- it draws nothing for a ``<use>`` of a symbol whose viewport is far larger than the page
  (the stretched body of a long note, 1,200 note widths wide, seen only through a narrow
  clip), so that use becomes the equivalent transform of the art itself.

For a page cut into tiles (``pixels.tile_layout``), the page's size and its columns are
read here, and each tile gets the document with its own view box.
"""

from __future__ import annotations

import re

from quorvel_scores_cli import picture
from quorvel_scores_cli.pixels import RasterError, Tile

# --- the equivalent document ---------------------------------------------------------

_RULE = re.compile(r"([^{}]+)\{([^{}]*)\}")
_VAR = re.compile(r"var\(\s*(--[A-Za-z0-9_-]+)\s*(?:,\s*([^()]*(?:\([^()]*\)[^()]*)*))?\)")
_GRADIENT = re.compile(r'<(linearGradient|radialGradient) id="([^"]+)"[^>]*>.*?</\1>', re.S)
_CLIPPED_USE = re.compile(
    r'<use href="([^"]*)" x="([^"]*)" y="([^"]*)"((?: [a-z-]+="[^"]*")*?)'
    r' clip-path="([^"]*)"((?: [a-z-]+="[^"]*")*)/>'
)
_RECT_CLIP = re.compile(
    r'<clipPath id="([^"]+)"><rect( x="[^"]*" y="[^"]*" width="[^"]*" height="[^"]*")/></clipPath>'
)
_GLOBAL_SELECTORS = (":root", "svg", "*")
_STRETCHED = re.compile(
    r'<symbol id="([^"]+)" viewBox="0 0 ([0-9.]+) ([0-9.]+)">'
    r'<use href="#([^"]+)" x="([^"]+)" y="([^"]+)" width="([^"]+)" height="([^"]+)"/></symbol>'
)
_VIEWPORT_LIMIT = 10_000.0  # symbol units; the note symbols are 112 wide, the bodies 134,400


def _art_parts(symbol: str) -> tuple[list[float], str, str]:
    """(viewBox, preserveAspectRatio, content) of an inlined art symbol."""
    box = [float(v) for v in re.search(r'viewBox="([^"]+)"', symbol).group(1).split()]  # type: ignore[union-attr]
    aspect = re.search(r'preserveAspectRatio="([^"]+)"', symbol)
    content = symbol[symbol.index(">") + 1 : -len("</symbol>")]
    # The art's own definitions stay in its symbol, once: a copy would repeat their ids.
    content = re.sub(r"<defs>.*?</defs>", "", content, flags=re.S)
    return box, aspect.group(1) if aspect else "xMidYMid meet", content


def _unstretch(defs: str, art: dict[str, str]) -> str:
    """Uses of the far too wide symbols as transforms of the art they stretch."""
    for match in list(_STRETCHED.finditer(defs)):
        sid, vw, vh, href, x, y, w, h = match.groups()
        if float(vw) <= _VIEWPORT_LIMIT or href not in art:
            continue
        box, aspect, content = _art_parts(art[href])
        if aspect != "none":
            continue
        inner = (f'<g transform="translate({x} {y}) scale({float(w) / box[2]!r} {float(h) / box[3]!r}) '
                 f'translate({-box[0]!r} {-box[1]!r})">{content}</g>')
        use = re.compile(rf'<use href="#{re.escape(sid)}" x="0" y="0" width="([^"]+)" height="([^"]+)"/>')

        def instance(found: re.Match[str], vw: float = float(vw), vh: float = float(vh),
                     inner: str = inner) -> str:
            sx, sy = float(found.group(1)) / vw, float(found.group(2)) / vh
            if abs(sx - sy) > 1e-9 * max(sx, sy):
                return found.group(0)  # not a uniform scale: leave it as it is
            return f'<g transform="scale({sx!r})">{inner}</g>'

        defs = use.sub(instance, defs)
    return defs


_BOX_GRADIENT = re.compile(
    r'<linearGradient id="([^"]+)" x1="([^"]+)" y1="([^"]+)" x2="([^"]+)" y2="([^"]+)">(.*?)</linearGradient>', re.S
)
_FILLED = re.compile(r'<(rect|polygon)( [^>]*)>')
_FILL_URL = re.compile(r' fill="url\(#([^)]+)\)"')


def _extent(kind: str, attrs: str) -> tuple[float, float, float, float] | None:
    """(x, y, width, height) of the bounding box of a rect or polygon."""
    found = dict(re.findall(r' ([a-z]+)="([^"]*)"', attrs))
    try:
        if kind == "rect":
            return (float(found.get("x", 0)), float(found.get("y", 0)),
                    float(found["width"]), float(found["height"]))
        numbers = [float(v) for v in re.split(r"[\s,]+", found["points"].strip())]
    except (KeyError, ValueError):
        return None
    xs, ys = numbers[0::2], numbers[1::2]
    return min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)


def _user_space_gradients(symbol: str) -> str:
    """The art symbol with each shape's bounding-box gradient given in user space.

    The renderer loses a bounding-box gradient drawn inside a pattern that is used more
    than once (the shape takes the last stop's colour); in user space it keeps it.
    """
    gradients = {m.group(1): m for m in _BOX_GRADIENT.finditer(symbol)}
    extra: list[str] = []

    def shape(match: re.Match[str]) -> str:
        kind, attrs = match.groups()
        fill = _FILL_URL.search(attrs)
        gradient = gradients.get(fill.group(1)) if fill else None
        box = _extent(kind, attrs) if gradient is not None else None
        if fill is None or gradient is None or box is None:
            return match.group(0)
        x, y, w, h = box
        x1, y1, x2, y2 = (float(v) for v in gradient.group(2, 3, 4, 5))
        new_id = f"{fill.group(1)}-{len(extra)}"
        extra.append(f'<linearGradient id="{new_id}" gradientUnits="userSpaceOnUse" '
                     f'x1="{x + x1 * w!r}" y1="{y + y1 * h!r}" x2="{x + x2 * w!r}" y2="{y + y2 * h!r}">'
                     f'{gradient.group(6)}</linearGradient>')
        return f'<{kind}{attrs[:fill.start()]} fill="url(#{new_id})"{attrs[fill.end():]}>'

    body = _FILLED.sub(shape, symbol)
    if not extra:
        return symbol
    at = body.index(">") + 1
    return body[:at] + "<defs>" + "".join(extra) + "</defs>" + body[at:]


def _custom_properties(style: str) -> dict[str, dict[str, str]]:
    """selector -> custom property -> the value that wins (the last one written)."""
    found: dict[str, dict[str, str]] = {}
    for selectors, body in _RULE.findall(re.sub(r"/\*.*?\*/", "", style, flags=re.S)):
        for declaration in body.split(";"):
            name, colon, value = declaration.partition(":")
            if colon and name.strip().startswith("--"):
                for selector in selectors.split(","):
                    found.setdefault(selector.strip(), {})[name.strip()] = value.strip()
    return found


def _resolve(text: str, scope: dict[str, str]) -> str:
    def one(match: re.Match[str]) -> str:
        value = scope.get(match.group(1), match.group(2))
        if value is None:
            raise RasterError(f"the style sheet uses {match.group(0)}, which no rule defines")
        return _resolve(value.strip(), scope)

    return _VAR.sub(one, text)


def renderer_document(pic: picture.Picture) -> str:
    """The picture as the renderer must be given it to draw what a browser draws."""
    head, _symbols, header, rest = pic.pieces
    style_start = head.index("<style>") + len("<style>")
    style_end = head.index("</style>", style_start)
    style = head[style_start:style_end]
    props = _custom_properties(style)
    inherited: dict[str, str] = {}
    for selector in _GLOBAL_SELECTORS:
        inherited.update(props.get(selector, {}))

    if "var(" in style:
        style = _resolve(style, inherited)

    def gradient(match: re.Match[str]) -> str:
        return _resolve(match.group(0), {**inherited, **props.get(f"#{match.group(2)}", {})})

    rect_clips = {m.group(1): m.group(2) for m in _RECT_CLIP.finditer(head)}

    def clipped_use(match: re.Match[str]) -> str:
        href, x, y, before, clip, after = match.groups()
        use = f'<use href="{href}" x="0" y="0"{before}{after}/>'
        rect = rect_clips.get(clip[5:-1]) if clip.startswith("url(#") else None
        if rect is None:
            return f'<g transform="translate({x} {y})" clip-path="{clip}">{use}</g>'
        # The clip rectangle filled with a pattern of the use: the renderer draws the
        # use into a tile the size of the rectangle, however far the use reaches out.
        box = " ".join(re.findall(r'="([^"]*)"', rect))
        fill = f"qs-fill-{clip[5:-1]}"
        return (f'<pattern id="{fill}" patternUnits="userSpaceOnUse"{rect} viewBox="{box}">{use}</pattern>'
                f'<g transform="translate({x} {y})"><rect{rect} fill="url(#{fill})"/></g>')

    art = {f"{picture.ART_ID}{name}": _user_space_gradients(picture.inline_art_symbol(name))
           for name in pic.image_names}
    defs = head[style_end:]
    defs = _GRADIENT.sub(gradient, defs)
    defs = _CLIPPED_USE.sub(clipped_use, defs)
    defs = _unstretch(defs, art)
    symbols = "".join(art.values())
    return "".join([head[:style_start], style, defs, symbols, header, rest])


# --- tiles ---------------------------------------------------------------------------


_ROOT = re.compile(r'<svg ([^>]*?)width="([^"]+)" height="([^"]+)"')
_COLUMN = re.compile(r'<svg x="([^"]+)" y="[^"]+" width="([^"]+)"')


def page_size(doc: str) -> tuple[float, float]:
    root = _ROOT.match(doc)
    if root is None:
        raise RasterError("not a picture of this program (no page size)")
    return float(root.group(2)), float(root.group(3))


def column_spans(doc: str) -> list[tuple[float, float]]:
    """The (x, width) of each column of the page."""
    return [(float(x), float(w)) for x, w in _COLUMN.findall(doc)]


def tile_document(doc: str, tile: Tile) -> str:
    """DOC showing only TILE of the page."""
    root = _ROOT.match(doc)
    assert root is not None
    start = (f'<svg {root.group(1)}width="{tile.width:g}" height="{tile.height:g}" '
             f'viewBox="{tile.x:g} {tile.y:g} {tile.width:g} {tile.height:g}"')
    return start + doc[root.end():]
